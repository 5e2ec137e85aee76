// The local store: the two files made in a fresh home folder, the schema scripts as upgrade over
// files the sqlite3 tool builds as older releases had them, the per-user file's name and life
// from login to the end of a round, and the per-user tables (read back with sqlite3, the user-list
// bytes checked by python3's struct).
#include "Jurisline/KVRoundCleanUp.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

// The sqlite3 tool's output for SQL on a file (rows by line, columns by '|').
QString sqlite(const QString &file, const QString &sql)
{
    // The arguments go as a list, so no shell touches the SQL and quotes in it need no escaping. A
    // timeout, a missing tool or an SQL error comes back as the marker text below, which equals no
    // expected value, so the calling comparison fails and prints the tool's own message.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    // Trimming takes off the last newline, so splitting the result by line yields no empty last
    // entry, and a statement that prints nothing compares equal to QString().
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Substring search over the lines the SDK fake holds at this moment. The negative checks only mean
// something when the fake was reset before the step under test.
bool logged(const QString &needle)
{
    for (const kvfake::LogLine &l : kvfake::LogLines())
        if (QString::fromStdString(l.text).contains(needle))
            return true;
    return false;
}

// Builds a user whose fields differ from each other, so a reader that swaps two of them is caught.
// With base 10 the integers run from 11 to 19, with base 20 from 21 to 29, so the two users do not
// overlap either. nStatus is negative (-13 for base 10) to check the sign.
KVUserInfo fullUser(const QString &id, int base)
{
    KVUserInfo u;
    u.strDomainCode = QStringLiteral("court");
    u.strUserID = id;
    u.strUserTokenID = QStringLiteral("token-") + id;
    u.strUserName = QString::fromUtf8("\xe6\xb3\x95\xe5\xae\x98 ") + id; // non-Latin text
    u.strUserNamePinYin = QStringLiteral("faguan");
    u.strLoginName = QStringLiteral("login-") + id;
    u.strPassword = QStringLiteral("secret-") + id;
    u.strMobilePhone = QStringLiteral("138");
    u.strLastLoginTime = QStringLiteral("2024-01-02 03:04:05");
    u.strCollectTime = QStringLiteral("c");
    u.strRemark = QStringLiteral("r");
    u.strRoleName = QStringLiteral("judge");
    u.strTrunkChannelDomainCode = QStringLiteral("tcd");
    u.strTrunkChannelName = QStringLiteral("tcn");
    u.strDepName = QStringLiteral("civil");
    u.dLongitude = 120.5 + base;
    u.dLatitude = -30.25;
    u.dHeight = 1e-3;
    u.nRoleType = base + 1;
    u.nSex = base + 2;
    u.nStatus = -(base + 3);
    u.nPriority = base + 4;
    u.nRoleID = base + 5;
    u.nDepID = base + 6;
    u.nTrunkChannelID = base + 7;
    u.nSpeaking = base + 8;
    u.nDevType = base + 9;
    // Not in the blob.
    u.strHeaderImageUrl = QStringLiteral("http://x/u.png");
    // Set away from the default on purpose: the round trip compares this field with a fresh
    // record, which would prove nothing if the value had been left alone.
    u.nServiceRoleType = 3;
    return u;
}

} // namespace

// Qt Test runs init() and cleanup() around each case and each data row. The stores and the user
// record are static or singleton state that outlives a case, so these two have to put everything
// back.
class TstKVLocalDatabase : public QObject {
    Q_OBJECT
private:
    // Held by pointer so that each case gets a new folder; destroying the object deletes the
    // folder and the database files in it.
    std::unique_ptr<QTemporaryDir> m_home;

    // Must agree with the folder the store builds under HOME. It is spelled out here instead of
    // being asked from the store, so a moved folder shows up as a failure.
    QString dataFolder() const { return m_home->filePath(QStringLiteral("Documents/TQ")); }
    QString commonFile() const { return dataFolder() + QStringLiteral("/jurisline_data.db"); }

    // The user record has to be filled before the store is created, because the file name is taken
    // from its domain and id. A failing check in here leaves only this helper: the calling case is
    // marked failed but runs on.
    void logIn(const QString &domain, const QString &id)
    {
        KVUserInfo user;
        user.strDomainCode = domain;
        user.strUserID = id;
        KVMineInfo::instance()->setUserInfo(user);
        QVERIFY(KVLocalDatabase::createUserDatabase());
    }

private slots:
    // Every case in a home folder of its own, without Documents.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        // Has to come before the first call that works out a path; on Unix Qt takes the home
        // folder from this variable.
        qputenv("HOME", m_home->path().toUtf8());
        kvfake::Reset();
        // The singleton still holds the user of the previous case.
        KVMineInfo::instance()->clear();
    }

    // Both connections are closed while their files still exist, and only then is the folder
    // deleted. Closing also matters to the next case, since an open connection is kept by a second
    // create and would go on pointing at a deleted file.
    void cleanup()
    {
        KVLocalDatabase::closeDatabase(KVLocalDatabase::userDatabasePath());
        KVLocalDatabase::closeDatabase(KVLocalDatabase::commonDatabasePath());
        m_home.reset();
    }

    void firstAndSecondStart()
    {
        // Shows that the starting point is bare: the create call below has to make both folder
        // levels itself before it can open a file.
        QVERIFY(!QFileInfo::exists(m_home->filePath("Documents")));
        QVERIFY(KVLocalDatabase::createCommonDatabase());
        QVERIFY(KVLocalDatabase::isCommonOpen());
        QVERIFY(QFileInfo(commonFile()).isFile());
        // The file is read by a separate process, so only what the store has really committed can
        // be seen. ORDER BY makes the list independent of the order in which the script creates
        // the tables.
        QCOMPARE(sqlite(commonFile(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")
                     .split('\n'),
                 (QStringList{"T_AECM_CONFIG", "T_AUDIO_SOURCE_CONFIG", "T_COMMON_ORDER", "T_HEADER_IMAGE",
                              "T_MAP_SOURCE_CONFIG", "T_PLAY_FILELIST", "T_PLAY_PARAM_CONFIG", "T_ROLE",
                              "T_SECRET_CONFIG_V1", "T_USER", "T_VERSION", "T_VIDEO_SOURCE_CONFIG"}));
        QCOMPARE(sqlite(commonFile(), "SELECT * FROM T_VERSION"), QStringLiteral("WMT|V100R001B12"));
        // Counts cannot be negative, so one sum of 0 proves all four configuration tables empty: a
        // fresh file holds no default settings.
        QCOMPARE(sqlite(commonFile(), "SELECT (SELECT count(*) FROM T_VIDEO_SOURCE_CONFIG) + (SELECT count(*) FROM "
                                      "T_AUDIO_SOURCE_CONFIG) + (SELECT count(*) FROM T_PLAY_PARAM_CONFIG) + "
                                      "(SELECT count(*) FROM T_SECRET_CONFIG_V1)"),
                 QStringLiteral("0"));
        // A clean run records the script's 32 statements.
        QCOMPARE(sqlite(commonFile(), "PRAGMA user_version"), QStringLiteral("32"));

        // A second create in the process keeps the connection (its temporary table lives on).
        QVERIFY(KVLocalDatabase::execCommon(QStringLiteral("CREATE TEMP TABLE mark(x)")));
        // The row is the witness for the second start: it must read back as 2|0|1|9|15 after the
        // script has run over the file again.
        QVERIFY(KVLocalDatabase::execCommon(QStringLiteral("INSERT INTO T_PLAY_PARAM_CONFIG VALUES (?,?,?,?,?)"),
                                            {2, 0, 1, 9, 15}));
        QVERIFY(KVLocalDatabase::createCommonDatabase());
        QVERIFY(KVLocalDatabase::execCommon(QStringLiteral("SELECT * FROM mark")));

        // A second start: rows stay, one version row, nothing but the expected failures.
        KVLocalDatabase::closeDatabase(KVLocalDatabase::commonDatabasePath());
        QVERIFY(!KVLocalDatabase::isCommonOpen());
        // Drops what the first start logged, so that the check for "failed" below speaks of the
        // second start alone.
        kvfake::Reset();
        QVERIFY(KVLocalDatabase::createCommonDatabase());
        QCOMPARE(sqlite(commonFile(), "SELECT * FROM T_PLAY_PARAM_CONFIG"), QStringLiteral("2|0|1|9|15"));
        // The version row must be neither added again nor lost when an existing file is opened.
        QCOMPARE(sqlite(commonFile(), "SELECT count(*) FROM T_VERSION"), QStringLiteral("1"));
        QVERIFY(!logged(QStringLiteral("failed")));
        QCOMPARE(sqlite(commonFile(), "PRAGMA user_version"), QStringLiteral("32"));
    }

    // Files of older releases, made by sqlite3, brought to the current schema by the scripts.
    void upgrades_data()
    {
        // userFile picks both the file the fixture is written to and the way it is opened: through
        // a login for the per-user file, through createCommonDatabase() for the shared one.
        QTest::addColumn<bool>("userFile");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("expected");
        // The old row has six values and must come back with twelve more behind them: 529 for
        // VideoOrientation, then 1, 1, 0, 1, 1, 0, 0, 0, two columns that print as nothing (Court
        // and CourtRoom) and 0 for Ifly. The column order is part of the check, because code that
        // inserts by position without naming columns depends on it.
        QTest::newRow("video columns appended with their defaults")
            << false
            << "CREATE TABLE T_VIDEO_SOURCE_CONFIG(VideoSourceType INTEGER,VideoSourceValue VARCHAR(512),"
               "VideoSourceCaptureLevel INTEGER,VideoSourceQos INTEGER, VideoSourceBitrateLevel INTEGER, "
               "VideoSourceBitrate INTEGER); INSERT INTO T_VIDEO_SOURCE_CONFIG VALUES (0,'3',2,1,2,2048);"
            << "SELECT group_concat(name, ',') FROM pragma_table_info('T_VIDEO_SOURCE_CONFIG'); "
               "SELECT * FROM T_VIDEO_SOURCE_CONFIG"
            << "VideoSourceType,VideoSourceValue,VideoSourceCaptureLevel,VideoSourceQos,VideoSourceBitrateLevel,"
               "VideoSourceBitrate,VideoOrientation,DualStream,MultiScreen,AutoAcceptMeeting,WaterMask,"
               "PlayTranscoding,IsHideDisplayMeetingControl,IsAutoMeetingCheck,IsAudioPreview,Court,CourtRoom,Ifly\n"
               "0|3|2|1|2|2048|529|1|1|0|1|1|0|0|0|||0";
        // The pattern matches the old name as well as the new one, so a single line of output
        // shows both that the old table is gone and that its successor was made.
        QTest::newRow("old secret table dropped")
            << false << "CREATE TABLE T_SECRET_CONFIG(SecretType INTEGER, Password VARCHAR);"
            << "SELECT name FROM sqlite_master WHERE name LIKE 'T_SECRET%'"
            << "T_SECRET_CONFIG_V1";
        // The audio table starts with five columns and gains two, the play table starts with three
        // and gains two. Both must end up in the same order as in a fresh file, or positional
        // inserts would put values into the wrong columns.
        QTest::newRow("audio and play columns in script order")
            << false
            << "CREATE TABLE T_AUDIO_SOURCE_CONFIG(AudioSourceValue VARCHAR(512),UsePttShortcut INTEGER,"
               "PttShortcutKey VARCHAR(16),AudioEncoder INTEGER,EnableAGC INTEGER);"
               "CREATE TABLE T_PLAY_PARAM_CONFIG(TransportType INTEGER, StretchType INTEGER, StreamType INTEGER);"
            << "SELECT group_concat(name, ',') FROM pragma_table_info('T_AUDIO_SOURCE_CONFIG');"
               "SELECT group_concat(name, ',') FROM pragma_table_info('T_PLAY_PARAM_CONFIG')"
            << "AudioSourceValue,UsePttShortcut,PttShortcutKey,AudioEncoder,EnableAGC,EnableNS,AudioDeviceIndex\n"
               "TransportType,StretchType,StreamType,StartTranscodeNum,AutoPatorlInterval";
        // The four configuration tables are dropped from this file while the chat session row
        // survives. The added bShow column has no default, so the old row holds NULL there, which
        // "bShow IS NULL" prints as 1.
        QTest::newRow("per-user file loses the configuration tables")
            << true
            << "CREATE TABLE T_VIDEO_SOURCE_CONFIG(a); CREATE TABLE T_AUDIO_SOURCE_CONFIG(a); "
               "CREATE TABLE T_PLAY_PARAM_CONFIG(a); CREATE TABLE T_MAP_SOURCE_CONFIG(a); "
               "CREATE TABLE T_CHAT_SESSION (strSessionID VARCHAR, strSubject VARCHAR, userList VARCHAR, "
               "PRIMARY KEY(strSessionID)); INSERT INTO T_CHAT_SESSION VALUES ('s1','kept',NULL);"
            << "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='table' ORDER BY "
               "name); SELECT strSubject, bShow IS NULL FROM T_CHAT_SESSION"
            << "T_CHAT_CONTENT,T_CHAT_SESSION,T_HEADER_IMAGE,T_RECENT_CALL,T_SPEECH_TRANSCRIBER,T_USER_FREQUENCY\n"
               "kept|1";
    }
    void upgrades()
    {
        QFETCH(bool, userFile);
        QFETCH(QString, fixture);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        // The sqlite3 tool creates a missing file but not missing folders.
        QVERIFY(QDir().mkpath(dataFolder()));
        // The name has to be the one the login below arrives at for domain d1 and user u1;
        // otherwise the store would open a fresh file and the fixture would go untested.
        const QString file = userFile ? dataFolder() + "/d1_u1.db" : commonFile();
        // A fixture is made only of statements without output, so an empty result means that it
        // ran without error.
        QCOMPARE(sqlite(file, fixture), QString());
        if (userFile)
            logIn(QStringLiteral("d1"), QStringLiteral("u1"));
        else
            QVERIFY(KVLocalDatabase::createCommonDatabase());
        QCOMPARE(sqlite(file, check), expected);
        // Columns that a fixture or the script's own CREATE already supplied make some upgrade
        // statements fail as expected; those must not be logged as failures.
        QVERIFY(!logged(QStringLiteral("failed")));
        // The mark is the number of statements in the script that was run: 15 for the per-user
        // file, 32 for the common one. Adding a statement to a script changes the number here and
        // in the cases around it.
        QCOMPARE(sqlite(file, "PRAGMA user_version"), QString::number(userFile ? 15 : 32));
    }

    // A statement that fails for another reason than "already there" is logged by number; the
    // rest of the script still runs and the file is not marked current.
    void unexpectedFailureIsLoggedAndTheRestRuns()
    {
        QVERIFY(QDir().mkpath(dataFolder()));
        // A view takes the place of the audio table. SQLite refuses to add a column to a view, and
        // that error is not the harmless "duplicate column" one. The upgrade adds two columns to
        // this table, which matches the two statements expected to fail below.
        QCOMPARE(sqlite(commonFile(), "CREATE TABLE base(x); CREATE VIEW T_AUDIO_SOURCE_CONFIG AS SELECT x FROM base;"),
                 QString());
        // The create call still reports success: one bad statement does not keep the store from
        // being used.
        QVERIFY(KVLocalDatabase::createCommonDatabase());
        QVERIFY(logged(QStringLiteral("statement 15 failed")));
        QVERIFY(logged(QStringLiteral("statement 16 failed")));
        // The neighbouring statement is checked to show that the failure stays with the two
        // statements that touch the view.
        QVERIFY(!logged(QStringLiteral("statement 17 failed")));
        QCOMPARE(sqlite(commonFile(), "SELECT count(*) FROM sqlite_master WHERE name IN ('T_HEADER_IMAGE', "
                                      "'T_SECRET_CONFIG_V1')"),
                 QStringLiteral("2"));
        QCOMPARE(sqlite(commonFile(), "SELECT group_concat(name, ',') FROM pragma_table_info('T_PLAY_PARAM_CONFIG')"),
                 QStringLiteral("TransportType,StretchType,StreamType,StartTranscodeNum,AutoPatorlInterval"));
        // A file without a mark reads as 0, so 0 here means that the run with errors left no mark,
        // in contrast to the 32 of a clean run.
        QCOMPARE(sqlite(commonFile(), "PRAGMA user_version"), QStringLiteral("0"));
    }

    // "<domain>_<user id>.db", each part as it is when it is a plain name word, else its hash.
    void userFileNames_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("pattern");
        // A hashed part is always 32 lowercase hex digits. The tests fix only this shape and not
        // the value.
        const QString hash = QStringLiteral("[0-9a-f]{32}");
        QTest::newRow("plain") << "d1" << "u1" << "d1_u1\\.db";
        // Dots and dashes inside a part are kept, and so is an underscore in the user id. Only the
        // domain may not contain one, as a later row shows.
        QTest::newRow("dots and dashes") << "court.sh-1" << "u-1.a_b" << "court\\.sh-1_u-1\\.a_b\\.db";
        // Taken literally this id would lead out of the data folder; the hash contains no path
        // characters.
        QTest::newRow("parent folder") << "d1" << "../x" << "d1_" + hash + "\\.db";
        QTest::newRow("hidden") << "d1" << ".x" << "d1_" + hash + "\\.db";
        QTest::newRow("slash") << "d1" << "a/b" << "d1_" + hash + "\\.db";
        QTest::newRow("absolute domain") << "/etc" << "u" << hash + "_u\\.db";
        // The underscore separates domain and id, so a domain that has one is hashed. That way the
        // first underscore in a name always ends the domain part.
        QTest::newRow("underscore in domain") << "a_b" << "c" << hash + "_c\\.db";
        QTest::newRow("Chinese id") << "d1" << QString::fromUtf8("\xe6\xb3\x95\xe9\x99\xa2") << "d1_" + hash + "\\.db";
        QTest::newRow("nobody") << "" << "" << hash + "_" + hash + "\\.db";
    }
    void userFileNames()
    {
        QFETCH(QString, domain);
        QFETCH(QString, id);
        QFETCH(QString, pattern);
        const QString name = KVLocalDatabase::userDatabaseFileName(domain, id);
        // The pattern is anchored at both ends, so nothing may stand before or after the expected
        // name, such as a folder part.
        QVERIFY2(QRegularExpression("^" + pattern + "$").match(name).hasMatch(), qPrintable(name));
        // The name alone is not enough: the file is really opened, and its path must end in this
        // name and lie directly in the data folder.
        logIn(domain, id);
        const QFileInfo file(KVLocalDatabase::userDatabasePath());
        QCOMPARE(file.fileName(), name);
        QCOMPARE(file.absolutePath(), QDir(dataFolder()).absolutePath());
        QVERIFY(file.isFile());
    }

    // Users who must never share a file.
    void distinctUsersGetDistinctFiles()
    {
        // Each pair would collide under a simpler scheme: dropping the slash turns a/b into ab,
        // leaving out the domain merges the two u1 users, plain joining gives a_b_c for both users
        // of the third pair, and stripping the folder part turns ../x into x.
        const QList<QPair<QStringList, QStringList>> pairs = {
            {{"d1", "a/b"}, {"d1", "ab"}},
            {{"d1", "u1"}, {"d2", "u1"}},
            {{"a_b", "c"}, {"a", "b_c"}},
            {{"d1", "../x"}, {"d1", "x"}},
        };
        for (const auto &p : pairs)
            QVERIFY2(KVLocalDatabase::userDatabaseFileName(p.first[0], p.first[1]) !=
                         KVLocalDatabase::userDatabaseFileName(p.second[0], p.second[1]),
                     qPrintable(p.first.join('/') + " ~ " + p.second.join('/')));
    }

    // The file is fixed at login: a page logout empties the user record, and the round's end still
    // closes the store that was opened. A second user's login closes the first user's store.
    void userStoreFromLoginToTheEndOfTheRound()
    {
        logIn(QStringLiteral("d1"), QStringLiteral("u1"));
        const QString first = dataFolder() + "/d1_u1.db";
        QCOMPARE(KVLocalDatabase::userDatabasePath(), first);
        QVERIFY(KVLocalDatabase::isOpen(first));

        // No explicit close in between: the second login itself must close the first user's store,
        // or later writes could reach the wrong file.
        logIn(QStringLiteral("d1"), QStringLiteral("u2"));
        QVERIFY(!KVLocalDatabase::isOpen(first));
        const QString second = dataFolder() + "/d1_u2.db";
        QVERIFY(KVLocalDatabase::isOpen(second));
        // First of two successful updates for this peer. It stores 1, and the one after the logout
        // raises it to 2, the number read from the file at the end.
        QVERIFY(KVLocalDatabase::updateUserFrequency(QStringLiteral("peer")));

        KVMineInfo::instance()->clear(); // the page's logout
        // If the path were worked out again from the now empty record, it would name another file,
        // and the end of the round would leave the real store open.
        QCOMPARE(KVLocalDatabase::userDatabasePath(), second);
        QVERIFY(KVLocalDatabase::updateUserFrequency(QStringLiteral("peer")));
        kvCleanUpAfterRound();
        QVERIFY(!KVLocalDatabase::isOpen(second));
        // Asks by file path whether a connection is still registered. A connection that was closed
        // but not removed would be found here.
        QVERIFY(!QSqlDatabase::contains(second));
        // This call comes after the close and must fail without opening the file again, which is
        // why the stored count stays at 2.
        QVERIFY(!KVLocalDatabase::updateUserFrequency(QStringLiteral("peer")));
        QCOMPARE(sqlite(second, "SELECT * FROM T_USER_FREQUENCY"), QStringLiteral("peer|2"));
        // The table exists in the first file but is empty, so none of the second user's updates
        // went there.
        QCOMPARE(sqlite(first, "SELECT count(*) FROM T_USER_FREQUENCY"), QStringLiteral("0"));
    }

    void frequentUsers()
    {
        logIn(QStringLiteral("d1"), QStringLiteral("u1"));
        // The first call has no row to raise and starts one at 1; the next two make it 2 and 3.
        for (int i = 0; i < 3; ++i)
            QVERIFY(KVLocalDatabase::updateUserFrequency(QStringLiteral("peer")));
        int count = 0;
        QVERIFY(KVLocalDatabase::selectUserFrequency(QStringLiteral("peer"), count));
        QCOMPARE(count, 3);
        // An unknown id is reported as a failure and the out parameter is left alone, so count
        // still holds the 3 of the call before.
        QVERIFY(!KVLocalDatabase::selectUserFrequency(QStringLiteral("nobody"), count));
        QCOMPARE(count, 3);
        // An id of any text is a value, never SQL.
        const QString hostile = QStringLiteral("x'); DROP TABLE T_USER_FREQUENCY; --");
        QVERIFY(KVLocalDatabase::updateUserFrequency(hostile));
        QVERIFY(KVLocalDatabase::updateUserFrequency(hostile));
        QVERIFY(KVLocalDatabase::selectUserFrequency(hostile, count));
        QCOMPARE(count, 2);
        QVERIFY(!KVLocalDatabase::insertUserFrequency(QStringLiteral("peer"), 1)); // the key is taken

        // Fills the table with 25 users of different frequency. 7 and 26 have no common factor, so
        // i * 7 % 26 takes each value from 1 to 25 once for i from 1 to 25: u15 gets 105 % 26 = 1
        // and u11 gets 77 % 26 = 25. Without ties there is just one right order.
        QCOMPARE(sqlite(KVLocalDatabase::userDatabasePath(), "DELETE FROM T_USER_FREQUENCY; WITH RECURSIVE n(i) AS "
                                                             "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
                                                             "INSERT INTO T_USER_FREQUENCY SELECT 'u' || i, (i * 7) "
                                                             "% 26 FROM n;"),
                 QString());
        KVUserFrequencyList list;
        QVERIFY(KVLocalDatabase::selectFrequentUsers(list));
        // The list is cut at 20, so of the 25 users those with frequencies 25 down to 6 remain.
        QCOMPARE(list.size(), 20);
        const QStringList top = sqlite(KVLocalDatabase::userDatabasePath(),
                                       "SELECT strUserID FROM T_USER_FREQUENCY ORDER BY nFrequency DESC LIMIT 20")
                                    .split('\n');
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(list[i].strUserID, top[i]);
            if (i > 0)
                QVERIFY(list[i - 1].nFrequency > list[i].nFrequency);
        }
        QCOMPARE(list.first().nFrequency, 25);
        QVERIFY(KVLocalDatabase::selectFrequentUsers(list));
        // The select appends to the caller's list and does not clear it, so the same 20 users now
        // stand in it twice. A caller that reuses a list has to empty it first.
        QCOMPARE(list.size(), 40);
    }

    // Two users through the blob and back, field by field; python3's struct reads the bytes as
    // the format has them: big-endian counts, UTF-16BE texts, null password and token slots.
    void sessionUserListRoundTrip()
    {
        logIn(QStringLiteral("d1"), QStringLiteral("u1"));
        KVChatSessionInfo session;
        session.strSessionID = QStringLiteral("s1");
        // Non-Latin text, both kinds of quotes and a semicolon: the subject survives only if it is
        // bound as a value and not pasted into the statement.
        session.strSubject = QString::fromUtf8("\xe5\xba\xad\xe5\xae\xa1 \"A\"; 'b'");
        session.userList << fullUser("judge", 10) << fullUser("clerk", 20);
        session.nGroupType = 1;
        session.strGroupDomainCode = QStringLiteral("gd");
        session.strGroupID = QStringLiteral("g1");
        // The opposite of what is expected on reading, so the check on back.bShow can tell a
        // default from a stored value.
        session.bShow = false;
        QVERIFY(KVLocalDatabase::insertChatSession(session));
        QVERIFY(!KVLocalDatabase::insertChatSession(session)); // the id is taken

        KVChatSessionMap map;
        QVERIFY(KVLocalDatabase::selectChatSessions(map));
        QCOMPARE(map.keys(), QStringList{"s1"});
        const KVChatSessionInfo back = map.value("s1");
        QCOMPARE(back.strSubject, session.strSubject);
        QCOMPARE(back.nGroupType, 1);
        QCOMPARE(back.strGroupDomainCode, QStringLiteral("gd"));
        QCOMPARE(back.strGroupID, QStringLiteral("g1"));
        QVERIFY(back.bShow); // not read back
        QCOMPARE(back.userList.size(), 2);
        // A default record as reference for the fields the blob leaves out. Comparing with it,
        // rather than with constants, keeps the test right if a default changes.
        const KVUserInfo fresh;
        for (int i = 0; i < 2; ++i) {
            const KVUserInfo &a = session.userList[i], &b = back.userList[i];
            QCOMPARE(b.strDomainCode, a.strDomainCode);
            QCOMPARE(b.strUserID, a.strUserID);
            QCOMPARE(b.strUserName, a.strUserName);
            QCOMPARE(b.strUserNamePinYin, a.strUserNamePinYin);
            QCOMPARE(b.strLoginName, a.strLoginName);
            QCOMPARE(b.strMobilePhone, a.strMobilePhone);
            QCOMPARE(b.strLastLoginTime, a.strLastLoginTime);
            QCOMPARE(b.strCollectTime, a.strCollectTime);
            QCOMPARE(b.strRemark, a.strRemark);
            QCOMPARE(b.strRoleName, a.strRoleName);
            QCOMPARE(b.strTrunkChannelDomainCode, a.strTrunkChannelDomainCode);
            QCOMPARE(b.strTrunkChannelName, a.strTrunkChannelName);
            QCOMPARE(b.strDepName, a.strDepName);
            QCOMPARE(b.dLongitude, a.dLongitude);
            QCOMPARE(b.dLatitude, a.dLatitude);
            QCOMPARE(b.dHeight, a.dHeight);
            // Grouped in lists so that one comparison covers all nine integers; both lists must
            // name the fields in the same order.
            QCOMPARE(QList<int>({b.nRoleType, b.nSex, b.nStatus, b.nPriority, b.nRoleID, b.nDepID, b.nTrunkChannelID,
                                 b.nSpeaking, b.nDevType}),
                     QList<int>({a.nRoleType, a.nSex, a.nStatus, a.nPriority, a.nRoleID, a.nDepID, a.nTrunkChannelID,
                                 a.nSpeaking, a.nDevType}));
            // The secrets never reach the file; what the blob does not hold is as fresh.
            QVERIFY(b.strPassword.isEmpty());
            QVERIFY(b.strUserTokenID.isEmpty());
            QCOMPARE(b.strHeaderImageUrl, fresh.strHeaderImageUrl);
            QCOMPARE(b.nServiceRoleType, fresh.nServiceRoleType);
            // fullUser() does not set this field, so this only shows that reading the blob does
            // not disturb it.
            QCOMPARE(b.nStreamNum, fresh.nStreamNum);
        }

        // Hex carries the bytes unchanged through the tool's text output and on to python as a
        // single argument.
        const QString hex = sqlite(KVLocalDatabase::userDatabasePath(), "SELECT hex(userList) FROM T_CHAT_SESSION");
        QProcess py;
        // A second, independent reader, so an error made alike in writing and reading cannot hide.
        // After a four-byte user count, each user has 15 texts, 3 doubles (24 bytes) and 9
        // integers (36 bytes). A text's length counts bytes, two per UTF-16 unit, and 0xFFFFFFFF
        // marks a null one. With 15 length fields a user takes 120 bytes plus the text itself.
        py.start(QStringLiteral("python3"),
                 {"-c", "import struct,sys,json\n"
                        "b=bytes.fromhex(sys.argv[1]); o=0\n"
                        "def u32():\n"
                        "  global o; v=struct.unpack_from('>I',b,o)[0]; o+=4; return v\n"
                        "users=[]\n"
                        "for _ in range(u32()):\n"
                        "  t=[]\n"
                        "  for _ in range(15):\n"
                        "    n=u32()\n"
                        "    if n==0xFFFFFFFF: t.append(None); continue\n"
                        "    t.append(b[o:o+n].decode('utf-16-be')); o+=n\n"
                        "  d=list(struct.unpack_from('>3d',b,o)); o+=24\n"
                        "  i=list(struct.unpack_from('>9i',b,o)); o+=36\n"
                        "  users.append({'t':t,'d':d,'i':i})\n"
                        "print(json.dumps({'users':users,'rest':len(b)-o}))\n",
                  hex});
        QVERIFY(py.waitForFinished(10000));
        QCOMPARE(py.exitCode(), 0);
        const QJsonObject parsed = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
        // No byte may be left over. An extra field at the end of the blob would go unnoticed by
        // the field checks but shows here.
        QCOMPARE(parsed.value("rest").toInt(), 0);
        const QJsonArray users = parsed.value("users").toArray();
        QCOMPARE(users.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const KVUserInfo &a = session.userList[i];
            const QJsonObject u = users[i].toObject();
            const QJsonArray t = u.value("t").toArray();
            // The positions in t, d and i are the order in which the fields are stored. Reordering
            // the fields in the code would still pass the round trip above, yet make user lists
            // already on disk unreadable; these checks catch that.
            QCOMPARE(t[0].toString(), a.strDomainCode);
            QCOMPARE(t[2].toString(), a.strUserName);
            QCOMPARE(t[4].toString(), a.strLoginName);
            // Null is not the same as empty here: an empty text would be stored with length 0 and
            // arrive as "". The slot itself has to stay, since the texts after it are found by
            // position.
            QVERIFY(t[5].isNull());  // password slot
            QCOMPARE(t[6].toString(), a.strMobilePhone);
            QVERIFY(t[11].isNull()); // token slot
            QCOMPARE(t[14].toString(), a.strDepName);
            QCOMPARE(u.value("d").toArray()[0].toDouble(), a.dLongitude);
            // For the first user this is -13, which shows that the integers are stored as signed.
            QCOMPARE(u.value("i").toArray()[2].toInt(), a.nStatus);
            QCOMPARE(u.value("i").toArray()[8].toInt(), a.nDevType);
        }
    }

    // Sessions are keyed by the record's own id; an update that finds no row fails; a damaged
    // user list reads as none while the session stays.
    void sessionsByTheirOwnId()
    {
        logIn(QStringLiteral("d1"), QStringLiteral("u1"));
        KVChatSessionInfo s;
        s.strSessionID = QStringLiteral("s1");
        s.strSubject = QStringLiteral("first");
        s.nGroupType = 0;
        QVERIFY(KVLocalDatabase::insertChatSession(s));
        // The session id g7 and the group id m7 differ on purpose. If the row were keyed by the
        // group id, the list of ids below would show m7.
        s.strSessionID = QStringLiteral("g7");
        s.nGroupType = 1;
        s.strGroupDomainCode = QStringLiteral("gd");
        s.strGroupID = QStringLiteral("m7");
        QVERIFY(KVLocalDatabase::insertChatSession(s));
        const QString file = KVLocalDatabase::userDatabasePath();
        QCOMPARE(sqlite(file, "SELECT strSessionID FROM T_CHAT_SESSION ORDER BY 1"), QStringLiteral("g7\ns1"));

        s.strSubject = QStringLiteral("renamed");
        s.bShow = false;
        QVERIFY(KVLocalDatabase::updateChatSession(s));
        // The hidden flag does reach the file, as 0, although selectChatSessions() does not hand
        // it back.
        QCOMPARE(sqlite(file, "SELECT strSubject, bShow FROM T_CHAT_SESSION WHERE strSessionID='g7'"),
                 QStringLiteral("renamed|0"));
        // An UPDATE that matches no row is no error to SQLite, so the store has to look at the
        // number of changed rows to return false here.
        s.strSessionID = QStringLiteral("missing");
        QVERIFY(!KVLocalDatabase::updateChatSession(s));

        KVChatSessionMap group;
        QVERIFY(KVLocalDatabase::selectChatSessionsOfGroup(group, "gd", "m7", 1));
        QCOMPARE(group.keys(), QStringList{"g7"});
        // No session of type 0 belongs to this group. Finding nothing still counts as success, and
        // the map keeps the g7 entry of the call before.
        QVERIFY(KVLocalDatabase::selectChatSessionsOfGroup(group, "gd", "m7", 0));
        QCOMPARE(group.size(), 1);

        // Three bytes are too short even for the four-byte count the blob begins with, so reading
        // it breaks off at once.
        QCOMPARE(sqlite(file, "UPDATE T_CHAT_SESSION SET userList = X'010203' WHERE strSessionID='s1'"), QString());
        KVChatSessionMap all;
        QVERIFY(KVLocalDatabase::selectChatSessions(all));
        QCOMPARE(all.size(), 2);
        QVERIFY(all.value("s1").userList.isEmpty());
        QCOMPARE(all.value("s1").strSubject, QStringLiteral("first"));
    }

    void contentsInTimeOrder()
    {
        logIn(QStringLiteral("d1"), QStringLiteral("u1"));
        const QDateTime base(QDate(2024, 3, 1), QTime(9, 0, 0));
        // The rows are inserted out of time order. From a base of 09:00:00, u1 lies at 08:00:00,
        // u2 at 09:00:05 and u0 at 09:00:30, so a select that returned insertion order would put
        // u0 first. The fourth, a day later, goes to another session.
        const QList<int> offsets = {30, -3600, 5, 86400};
        for (int i = 0; i < offsets.size(); ++i) {
            KVChatContentInfo c;
            c.nType = 9999;
            c.receiveDateTime = base.addSecs(offsets[i]);
            c.strFromUserDomain = QStringLiteral("court");
            c.strFromUserID = QStringLiteral("u%1").arg(i);
            c.strFromUserName = QStringLiteral("N%1").arg(i);
            // The content is bytes and not text: a zero byte and 0xff, which is not valid UTF-8,
            // are appended. Storing it as a string would cut or change it. The explicit length 2
            // is needed because the literal contains a zero; the total is 5 + 1 + 2 = 8 bytes.
            c.strContent = QByteArray("text ") + QByteArray::number(i) + QByteArray("\0\xff", 2);
            c.strSessionID = i == 3 ? QStringLiteral("other") : QStringLiteral("s1");
            QVERIFY(KVLocalDatabase::insertChatContent(c));
        }
        KVChatContentList list;
        QVERIFY(KVLocalDatabase::selectChatContents(list, QStringLiteral("s1")));
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].strFromUserID, QStringLiteral("u1"));
        QCOMPARE(list[1].strFromUserID, QStringLiteral("u2"));
        QCOMPARE(list[2].strFromUserID, QStringLiteral("u0"));
        QCOMPARE(list[2].receiveDateTime, base.addSecs(30));
        QCOMPARE(list[2].strContent, QByteArray("text 0\0\xff", 8));
        QCOMPARE(list[2].strSessionID, QStringLiteral("s1"));
        QCOMPARE(list[2].nType, 9999);
        QCOMPARE(list[2].strFromUserName, QStringLiteral("N0"));
        // As with the other lists, the result is added to what is there: three entries from s1
        // plus one from the other session make 4.
        QVERIFY(KVLocalDatabase::selectChatContents(list, QStringLiteral("other")));
        QCOMPARE(list.size(), 4);
    }

    void headerImageSelects_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("ids");
        // With -1 the type is left out of the search, which is why images of type 0 and type 1
        // both come back.
        QTest::newRow("everything") << "" << "" << -1 << QStringList{"a", "b", "c", "d"};
        QTest::newRow("type only") << "" << "" << 1 << QStringList{"c"};
        QTest::newRow("id") << "" << "b" << -1 << QStringList{"b"};
        // Image b has type 0, so the two filters together match nothing. An empty result is still
        // expected to return true.
        QTest::newRow("id and type") << "" << "b" << 1 << QStringList{};
        QTest::newRow("domain") << "d1" << "" << -1 << QStringList{"a", "c"};
        QTest::newRow("domain and type") << "d1" << "" << 0 << QStringList{"a"};
        QTest::newRow("domain and id") << "d2" << "b" << -1 << QStringList{"b"};
        QTest::newRow("all three") << "d1" << "c" << 1 << QStringList{"c"};
        QTest::newRow("no match") << "d2" << "a" << 0 << QStringList{};
    }
    void headerImageSelects()
    {
        QFETCH(QString, domain);
        QFETCH(QString, id);
        QFETCH(int, type);
        QFETCH(QStringList, ids);
        logIn(QStringLiteral("d1"), QStringLiteral("u1"));
        // Four images in three domains, with c the only one of type 1, so each filter picks a
        // different set. The ids must differ, because storing an image replaces one with the same
        // id.
        const QList<QStringList> rows = {{"d1", "a", "0"}, {"d2", "b", "0"}, {"d1", "c", "1"}, {"d3", "d", "0"}};
        for (const QStringList &r : rows) {
            KVHeaderImage image;
            image.strDomainCode = r[0];
            image.strID = r[1];
            image.nType = r[2].toInt();
            image.strLocalPath = "/p/" + r[1];
            QVERIFY(KVLocalDatabase::replaceHeaderImage(image));
        }
        KVHeaderImageList list;
        QVERIFY(KVLocalDatabase::selectHeaderImages(list, domain, id, type));
        QStringList got;
        for (const KVHeaderImage &i : list) {
            got << i.strID;
            QCOMPARE(i.strLocalPath, "/p/" + i.strID);
        }
        // The select promises no order, so the ids are sorted before they are compared with the
        // alphabetical lists of the data rows.
        got.sort();
        QCOMPARE(got, ids);
    }

    void headerImageReplacedById()
    {
        logIn(QStringLiteral("d1"), QStringLiteral("u1"));
        KVHeaderImage image;
        image.strDomainCode = QStringLiteral("d1");
        image.strID = QStringLiteral("u9");
        image.strLocalPath = QStringLiteral("/one");
        QVERIFY(KVLocalDatabase::replaceHeaderImage(image));
        // Only the id stays the same. That the row is still replaced, and not joined by a second
        // one, shows that the key is the id alone and does not include the domain.
        image.strDomainCode = QStringLiteral("d2");
        image.strLocalPath = QStringLiteral("/two");
        QVERIFY(KVLocalDatabase::replaceHeaderImage(image));
        // SQLite table names are not case-sensitive, so the lower-case spelling finds the same
        // table.
        QCOMPARE(sqlite(KVLocalDatabase::userDatabasePath(), "SELECT * FROM t_header_image"),
                 QStringLiteral("d2|u9|0|/two"));
    }

    void speechCounter()
    {
        logIn(QStringLiteral("d1"), QStringLiteral("u1"));
        QString user = QStringLiteral("kept");
        int count = 41;
        // An unset session id is refused on reading and on writing alike.
        QVERIFY(!KVLocalDatabase::selectSpeechTranscriber(QString(), user, count));
        QVERIFY(!KVLocalDatabase::replaceSpeechTranscriber(QString(), user, count));
        // A session without a row counts as success here, with user and count left as they were,
        // whereas selectUserFrequency() returns false in the same situation. The caller therefore
        // sets its defaults beforehand.
        QVERIFY(KVLocalDatabase::selectSpeechTranscriber(QStringLiteral("S1"), user, count));
        QCOMPARE(user, QStringLiteral("kept"));
        QCOMPARE(count, 41);
        QVERIFY(KVLocalDatabase::replaceSpeechTranscriber(QStringLiteral("S1"), QStringLiteral("u1"), 7));
        // Same session, other user: the row is overwritten, so the count of rows below stays at 1.
        QVERIFY(KVLocalDatabase::replaceSpeechTranscriber(QStringLiteral("S1"), QStringLiteral("u2"), 8));
        QVERIFY(KVLocalDatabase::selectSpeechTranscriber(QStringLiteral("S1"), user, count));
        QCOMPARE(user, QStringLiteral("u2"));
        QCOMPARE(count, 8);
        QCOMPARE(sqlite(KVLocalDatabase::userDatabasePath(), "SELECT count(*) FROM T_SPEECH_TRANSCRIBER"),
                 QStringLiteral("1"));
    }

    // Without an open store, or off the GUI thread, every operation fails; the latter says so.
    void noStoreAndOtherThreads()
    {
        int count = 0;
        // Relies on cleanup() of the case before having closed its user store, as the connections
        // live as long as the process.
        QVERIFY(!KVLocalDatabase::updateUserFrequency(QStringLiteral("peer")));
        KVChatContentList list;
        QVERIFY(!KVLocalDatabase::selectChatContents(list, QStringLiteral("s")));
        QVERIFY(!KVLocalDatabase::execCommon(QStringLiteral("SELECT 1")));

        // Both stores are open from here on, so the failures that follow can only come from the
        // calling thread.
        logIn(QStringLiteral("d1"), QStringLiteral("u1"));
        QVERIFY(KVLocalDatabase::createCommonDatabase());
        // Both start as true, so a false afterwards must have been written by the thread.
        bool user = true, common = true;
        // Qt allows a database connection to be used only from the thread that created it. The
        // join waits for the thread before its results are read, so the two plain bools need no
        // lock.
        std::thread([&] {
            user = KVLocalDatabase::updateUserFrequency(QStringLiteral("peer"));
            common = KVLocalDatabase::execCommon(QStringLiteral("SELECT 1"));
        }).join();
        QVERIFY(!user);
        QVERIFY(!common);
        QVERIFY(logged(QStringLiteral("updateUserFrequency called off the GUI thread")));
        // execCommon() shows up in the log under queryCommon, so that is the name to search for.
        QVERIFY(logged(QStringLiteral("queryCommon called off the GUI thread")));
        // The refused update left no row behind; it was not merely reported as failed.
        QVERIFY(!KVLocalDatabase::selectUserFrequency(QStringLiteral("peer"), count));
    }

    // A save's statements run together or not at all.
    void transactionKeepsTheOldRowWhenTheInsertFails()
    {
        QVERIFY(KVLocalDatabase::createCommonDatabase());
        QVERIFY(KVLocalDatabase::execCommon(QStringLiteral("INSERT INTO T_AECM_CONFIG VALUES (?)"), {1}));
        // The table has one column, so an insert of two values fails after the DELETE has already
        // gone through. Only a rollback brings the old row with 1 back; without it a failed save
        // would leave the settings empty.
        QVERIFY(!KVLocalDatabase::execCommonInTransaction(
            {{QStringLiteral("DELETE FROM T_AECM_CONFIG"), {}},
             {QStringLiteral("INSERT INTO T_AECM_CONFIG VALUES (?, ?)"), {0, 0}}}));
        QCOMPARE(sqlite(commonFile(), "SELECT * FROM T_AECM_CONFIG"), QStringLiteral("1"));
        // The same pair with a valid insert is committed, so the tool, reading from outside the
        // connection, now sees 0.
        QVERIFY(KVLocalDatabase::execCommonInTransaction({{QStringLiteral("DELETE FROM T_AECM_CONFIG"), {}},
                                                          {QStringLiteral("INSERT INTO T_AECM_CONFIG VALUES (?)"), {0}}}));
        QCOMPARE(sqlite(commonFile(), "SELECT * FROM T_AECM_CONFIG"), QStringLiteral("0"));
    }
};

// Supplies main() with an application object and runs the cases on its thread, which the store's
// check for the GUI thread needs.
QTEST_MAIN(TstKVLocalDatabase)
#include "tst_kvlocaldatabase.moc"
