// Head images from the python3 fake server: files named per user and never by the server, the own
// image handed to the logged-in context, one answer per request whatever goes wrong (404, a
// dropped connection, a body above the cap, an address that is not http), the cached rows of the
// per-user store, and the meeting centre's menu pictures.
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVHeaderImageManager.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Runs real downloads of the KVHeaderImageManager singleton against a local HTTP server that
// serves files from a temporary folder. A test starts a QSignalSpy on downloadHeaderResult, sends
// requests and waits for the answers, whose arguments are the result code, the KVHeaderImage with
// its local path, and the session number. The bytes on disk and the server's own request list are
// then compared with what was asked. initTestCase() builds pictures and server once; init()
// empties the login context and the image folder before each test, since both outlive a test.
const int kWaitMs = 15000;
// The two pictures differ in filler and in length (308 and 208 bytes), so a file stored under the
// wrong user is noticed by its content.
const QByteArray kPicture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'p');
const QByteArray kOther = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'o');

// A short write counts as failure as well as a failed open; the file is closed when f goes out of
// scope.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that can't be opened reads as empty, which equals neither picture, so a missing download
// fails the comparison without a check of its own.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Goes through KVUserInfo, so the image gets its domain, id and address the way it does for a real
// user.
KVHeaderImage userImage(const QString &domain, const QString &id, const QString &url)
{
    KVUserInfo user;
    user.strDomainCode = domain;
    user.strUserID = id;
    user.strHeaderImageUrl = url;
    return KVHeaderImage(user);
}

} // namespace

class TstKVHeaderImageManager : public QObject {
    Q_OBJECT
private:
    // Declared before the server and therefore destroyed after it: the folder is still there while
    // the server shuts down.
    QTemporaryDir m_static;
    std::unique_ptr<JlFakeServer> m_server;
    // The singleton's pointer, not owned here. It is set in initTestCase(), which runs before the
    // first init(), and files() depends on it.
    KVHeaderImageManager *m_manager = nullptr;

    QString url(const QString &path) const { return m_server->baseUrl() + path; }
    // Hidden files are listed too, so a temporary file with a leading dot would also count as left
    // behind.
    QStringList files() const { return QDir(m_manager->imageFolder()).entryList(QDir::Files | QDir::Hidden); }
    int getsOf(const QString &path) const
    {
        int n = 0;
        // Adds the comparison as 0 or 1. The list covers the server's whole life, not one test, so
        // a path counted this way should be requested in one test only.
        for (const JlRecordedRequest &r : m_server->requests())
            n += r.method == QLatin1String("GET") && r.path == path;
        return n;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_static.isValid());
        QVERIFY(writeFile(m_static.filePath("u1.png"), kPicture));
        QVERIFY(writeFile(m_static.filePath("u2.png"), kOther));
        QVERIFY(writeFile(m_static.filePath("m1.png"), kPicture));
        QVERIFY(writeFile(m_static.filePath("m1h.png"), kOther));
        // 6 MiB is taken to be above the cap, and the failure row for this file depends on that;
        // the next file has exactly the cap's size and must still be accepted. Raising the cap to
        // 6 MiB or more means enlarging this file.
        QVERIFY(writeFile(m_static.filePath("big.png"), QByteArray(6 * 1024 * 1024, 'b')));
        QVERIFY(writeFile(m_static.filePath("cap.png"), QByteArray(KVHeaderImageManager::kMaxImageBytes, 'c')));
        m_server = std::make_unique<JlFakeServer>(m_static.path());
        QVERIFY(m_server->isRunning());
        // Tells the server to drop the connection for this path instead of answering, so no file
        // of that name is needed.
        m_server->act(QStringLiteral("/closed.png"), QStringLiteral("close"));
        m_manager = KVHeaderImageManager::instance();
        QCOMPARE(m_manager->imageFolder(), documentsPath() + QStringLiteral("/headerImages"));
        QVERIFY(QFileInfo(m_manager->imageFolder()).isDir());
    }

    void init()
    {
        kvfake::Reset();
        // Without this, the user set by one test would still be logged in for the next, and the
        // checks for an empty own image path would fail.
        KVMineInfo::instance()->clear();
        // failures() expects an empty folder, which holds only if files of earlier tests are gone.
        for (const QString &f : files())
            QFile::remove(m_manager->imageFolder() + "/" + f);
    }

    // The own image reaches the logged-in context; the same id in another domain is someone
    // else. Two requests without a session number get two, and both complete.
    void ownImageAndSessions()
    {
        KVUserInfo me;
        me.strDomainCode = QStringLiteral("court");
        me.strUserID = QStringLiteral("u1");
        KVMineInfo::instance()->setUserInfo(me);
        // The spy is created before the request, or an early answer could be missed.
        QSignalSpy done(m_manager, &KVHeaderImageManager::downloadHeaderResult);
        m_manager->requestDownLoadHeaderImage(userImage("court", "u1", url("/u1.png")));
        // Passing -1 means the same as passing no session: the manager picks a number. Same user
        // id, other domain, other picture.
        m_manager->requestDownLoadHeaderImage(userImage("court2", "u1", url("/u2.png")), -1);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, kWaitMs);

        QMap<QString, QList<QVariant>> byDomain;
        // The two downloads may finish in either order, so the answers are sorted by domain and
        // not taken by position.
        for (const QList<QVariant> &args : done)
            byDomain.insert(args[1].value<KVHeaderImage>().strDomainCode, args);
        // Two entries prove that the answers were for different domains; two answers for one
        // domain would have merged into one.
        QCOMPARE(byDomain.size(), 2);
        QVERIFY(byDomain["court"][2].toInt() != byDomain["court2"][2].toInt());
        for (const QString &domain : {QStringLiteral("court"), QStringLiteral("court2")}) {
            QCOMPARE(byDomain[domain][0].toInt(), 0);
            const KVHeaderImage image = byDomain[domain][1].value<KVHeaderImage>();
            // The path in the answer is the folder plus the name computed from the image itself.
            QCOMPARE(image.strLocalPath,
                     m_manager->imageFolder() + "/" + KVHeaderImageManager::localFileName(image));
            QCOMPARE(readFile(image.strLocalPath), domain == "court" ? kPicture : kOther);
        }
        // Id u1 alone is not enough: the context must hold the file of "court", although "court2"
        // delivered a picture for u1 as well.
        QCOMPARE(KVMineInfo::instance()->userInfo().strHeaderImagePath,
                 byDomain["court"][1].value<KVHeaderImage>().strLocalPath);
        // One GET per request, so nothing was fetched twice.
        QCOMPARE(getsOf("/u1.png"), 1);
        QCOMPARE(getsOf("/u2.png"), 1);

        // A given session number is kept; a body exactly at the cap is taken.
        done.clear();
        // An image by address alone, without user or id.
        m_manager->requestDownLoadHeaderImage(KVHeaderImage(url("/cap.png")), 77);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kWaitMs);
        QCOMPARE(done[0][0].toInt(), 0);
        QCOMPARE(done[0][2].toInt(), 77);
        // The whole body has to be on disk; a limit that refused or cut at the cap itself would
        // show here.
        QCOMPARE(QFileInfo(done[0][1].value<KVHeaderImage>().strLocalPath).size(), KVHeaderImageManager::kMaxImageBytes);
    }

    // Every failure ends in one answer with an error and leaves no file.
    void failures_data()
    {
        QTest::addColumn<QString>("address"); // a path on the server, or a whole URL
        // Tells rows where the server answers badly from rows where the address has to be refused
        // before a request goes out.
        QTest::addColumn<bool>("reachesServer");
        QTest::newRow("404") << "/missing.png" << true;
        QTest::newRow("closed connection") << "/closed.png" << true;
        QTest::newRow("6 MiB body") << "/big.png" << true;
        // Names a picture that does exist on the server, so it is the scheme that must stop the
        // request.
        QTest::newRow("ftp") << "ftp://127.0.0.1/u1.png" << false;
        QTest::newRow("file") << "file:///etc/hostname" << false;
        QTest::newRow("no host") << "http:///u1.png" << false;
    }
    void failures()
    {
        QFETCH(QString, address);
        QFETCH(bool, reachesServer);
        // Only the server's paths begin with a slash; the other rows are whole addresses and are
        // passed on unchanged.
        const QString target = address.startsWith('/') ? url(address) : address;
        // The request list grows across tests, so the check below compares with this count and not
        // with zero.
        const int before = m_server->requests().size();
        QSignalSpy done(m_manager, &KVHeaderImageManager::downloadHeaderResult);
        m_manager->requestDownLoadHeaderImage(userImage("court", "u5", target), 12);
        // Matters most for refused addresses, where the result is known at once: the answer must
        // still come through the event loop, after the caller has got control back.
        QCOMPARE(done.size(), 0); // never inside the request
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kWaitMs);
        QVERIFY(done[0][0].toInt() != 0);
        QCOMPARE(done[0][2].toInt(), 12);
        // An answer with an error carries no path, so a receiver can't show a half-written
        // picture.
        QVERIFY(done[0][1].value<KVHeaderImage>().strLocalPath.isEmpty());
        QCOMPARE(files(), QStringList());
        // Compares two booleans: the count must have grown for a bad answer and stayed the same
        // for a refused address.
        QCOMPARE(m_server->requests().size() > before, reachesServer);
        // One answer only: a round of the event loop brings no second.
        QCoreApplication::processEvents();
        QCOMPARE(done.size(), 1);
        QVERIFY(KVMineInfo::instance()->userInfo().strHeaderImagePath.isEmpty());
    }

    void emptyAddressIsIgnored()
    {
        QSignalSpy done(m_manager, &KVHeaderImageManager::downloadHeaderResult);
        const int before = m_server->requests().size();
        // Unlike a bad address, an empty one brings no answer at all, so a caller must not wait
        // for a result after it.
        m_manager->requestDownLoadHeaderImage(KVHeaderImage(QString()));
        QCoreApplication::processEvents();
        QCOMPARE(done.size(), 0);
        QCOMPARE(m_server->requests().size(), before);
    }

    // Names: one per user and type, or per URL for an image by URL alone; never the server's text.
    void fileNames()
    {
        const QString a = KVHeaderImageManager::localFileName(userImage("d1", "u1", "http://h/x/u1.png"));
        // 64 hexadecimal digits plus the suffix: neither the user's id nor the name in the address
        // appears in the file name.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}\\.png$").match(a).hasMatch());
        // The same user with another address keeps the name, so a new picture takes the place of
        // the old one.
        QCOMPARE(KVHeaderImageManager::localFileName(userImage("d1", "u1", "http://other/y.png")), a);
        // The domain is part of the name, otherwise users with the same id in two domains would
        // overwrite each other.
        QVERIFY(KVHeaderImageManager::localFileName(userImage("d2", "u1", "http://h/x/u1.png")) != a);
        KVHeaderImage typed = userImage("d1", "u1", "http://h/x/u1.png");
        typed.nType = 1;
        QVERIFY(KVHeaderImageManager::localFileName(typed) != a);
        QVERIFY(KVHeaderImageManager::localFileName(KVHeaderImage("http://h/a.png")) !=
                KVHeaderImageManager::localFileName(KVHeaderImage("http://h/b.png")));
        // The suffix comes from the path part and from known picture types: ".JPG?y=1" becomes
        // ".jpg", ".exe" is dropped, and ".png" inside a query does not count.
        const QMap<QString, QString> suffixes = {{"http://h/../../x.JPG?y=1", ".jpg"},
                                                 {"http://h/a.webp", ".webp"},
                                                 {"http://h/a.exe", ""},
                                                 {"http://h/..", ""},
                                                 {"http://h/p?name=../../a.png", ""},
                                                 {"no-slash-at-all", ""}};
        for (auto it = suffixes.constBegin(); it != suffixes.constEnd(); ++it) {
            const QString name = KVHeaderImageManager::localFileName(KVHeaderImage(it.key()));
            // escape() makes the dot literal, and the anchors at both ends leave no room for a
            // slash or a further part of the address.
            QVERIFY2(QRegularExpression("^[0-9a-f]{64}" + QRegularExpression::escape(it.value()) + "$")
                         .match(name)
                         .hasMatch(),
                     qPrintable(it.key() + " -> " + name));
        }
    }

    // The cache table of the per-user store.
    void cachedRows()
    {
        KVUserInfo me;
        me.strDomainCode = QStringLiteral("court");
        me.strUserID = QStringLiteral("me");
        // Has to come before createUserDatabase(), as the store belongs to the logged-in user.
        KVMineInfo::instance()->setUserInfo(me);
        QVERIFY(KVLocalDatabase::createUserDatabase());
        // A missing row gives an empty path, not an error.
        QCOMPARE(m_manager->getHeaderImage("court", "u1"), QString());
        KVHeaderImage row = userImage("court", "u1", QString());
        row.strLocalPath = QStringLiteral("/pictures/u1.png");
        m_manager->updateHeaderImage(row);
        KVHeaderImage blank;
        blank.strLocalPath = QStringLiteral("/pictures/blank.png");
        m_manager->updateHeaderImage(blank); // a row without an id
        KVHeaderImage typed = userImage("court", "u2", QString());
        typed.nType = 3;
        typed.strLocalPath = QStringLiteral("/pictures/u2.png");
        m_manager->updateHeaderImage(typed);

        QCOMPARE(m_manager->getHeaderImage("court", "u1"), QStringLiteral("/pictures/u1.png"));
        // The type is part of the key: the row was stored with type 3, and a lookup with the
        // default type must not find it.
        QCOMPARE(m_manager->getHeaderImage("court", "u2"), QString());
        QCOMPARE(m_manager->getHeaderImage("court", "u2", 3), QStringLiteral("/pictures/u2.png"));
        QCOMPARE(m_manager->getHeaderImage("", ""), QString()); // not the row without an id
        KVHeaderImageList list;
        m_manager->getLocalHeaderImage(list);
        // The user's row and the one without an id, both of the default type. The latter is stored
        // and listed although the lookup by empty id above does not return it.
        QCOMPARE(list.size(), 2);
        // Appends to the list it is given: 2 rows from the call before plus the one of type 3 make
        // 3. Callers that want a fresh list must clear it first.
        m_manager->getLocalHeaderImage(list, 3);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.last().strID, QStringLiteral("u2"));
        KVLocalDatabase::closeDatabase(KVLocalDatabase::userDatabasePath());
        // With the store closed the lookup gives an empty path, so the answer came from the
        // database and not from a copy in memory.
        QCOMPARE(m_manager->getHeaderImage("court", "u1"), QString());
    }

    // The meeting centre puts the downloaded menu pictures into its menu entries; a picture
    // without an id is nobody's head image.
    void meetingMenuPictures()
    {
        KVMeetingCenter *centre = KVMeetingCenter::instance();
        const QString normal = url("/m1.png"), hover = url("/m1h.png");
        // The centre learns the two addresses from this object; a finished download is matched to
        // a menu entry by its address.
        centre->setMeetingWindowInfo(QJsonObject{
            {"menu", QJsonArray{QJsonObject{{"title", "Files"},
                                            {"type", 1},
                                            {"img", QJsonObject{{"default", normal}, {"hover", hover}}}}}}});
        QSignalSpy done(m_manager, &KVHeaderImageManager::downloadHeaderResult);
        m_manager->requestDownLoadHeaderImage(KVHeaderImage(normal), -1);
        m_manager->requestDownLoadHeaderImage(KVHeaderImage(hover), -1);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, kWaitMs);
        // value(0) gives a default entry if the menu is empty, so the test fails on the comparison
        // and does not read past the list.
        const KVMenuInfo menu = centre->meetingWindowInfo().lstMenu.value(0);
        QCOMPARE(readFile(menu.strImgDefaultFile), kPicture);
        QCOMPARE(readFile(menu.strImgHoverFile), kOther);
        QVERIFY(menu.strImgDefaultFile.startsWith(m_manager->imageFolder() + "/"));
        // The context was cleared in init(), so its user has no id either; two empty ids must not
        // be taken for a match.
        QVERIFY(KVMineInfo::instance()->userInfo().strHeaderImagePath.isEmpty());
    }
};

// The include below is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TstKVHeaderImageManager)
#include "tst_kvheaderimagemanager.moc"
