// The single-instance peer over real local sockets: a second peer of one identity hands its text
// to the first (the sender on its own thread, as a second process would block in its start);
// without a running instance the send fails at once; other identities and sessions do not see
// each other; a socket left by a killed instance is taken over; broken frames are dropped.
#include "platform/localpeer/localpeer.h"
#include "platform/localpeer/localpeer_frame.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A new UUID in each identity keeps a peer from meeting one of another test or of an earlier run.
QString FreshId() { return QStringLiteral("/opt/test/") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Sends from a thread of its own; the result once it has finished. A plain thread, joined:
// QThread's finish is signalled inside Qt, where the thread sanitizer sees no ordering.
bool SendFromThread(const QString &id, const QString &text, int timeout)
{
    // Atomic because both threads use it while the loop runs; sent can stay plain, as it is read
    // only after the join.
    std::atomic<bool> done{false};
    bool sent = false;
    std::thread t([&] {
        // Built and destroyed on the sender's thread, since Qt's socket objects belong to the
        // thread that makes them.
        QtLocalPeer peer(nullptr, id);
        sent = peer.sendMessage(text, timeout);
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    // The receiving peer lives on the calling thread and needs its events handled to answer, so
    // joining at once would starve it. After 15 s the pumping ends, but the join still waits for
    // the sender to return.
    while (!done && clock.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.join();
    return sent;
}

}  // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the rows that its namesake
// fetches one at a time.
class LocalPeerTest : public QObject {
    Q_OBJECT
private slots:
    void runningInstanceTakesTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("wake") << QStringLiteral("Wake up!");
        // Eleven bytes of UTF-8 but five QString units (the last character is a surrogate pair),
        // so mixing up the two lengths would cut the text.
        QTest::newRow("utf8") << QString::fromUtf8("\xe5\x94\xa4\xe9\x86\x92 \xf0\x9f\x94\x94");
        QTest::newRow("empty") << QString();
        QTest::newRow("at the cap") << QString(LOCALPEER_MAX_TEXT, QLatin1Char('x'));
    }
    void runningInstanceTakesTheText()
    {
        QFETCH(QString, text);
        const QString id = FreshId();
        QtLocalPeer first(nullptr, id);
        QVERIFY(!first.isClient());
        // The spy has to stand before the send, or an early signal would go uncounted.
        QSignalSpy got(&first, &QtLocalPeer::messageReceived);
        QVERIFY(SendFromThread(id, text, 5000));
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 1, 5000);
        QCOMPARE(got.at(0).at(0).toString(), text);
    }

    void textAboveTheCapIsNotSent()
    {
        const QString id = FreshId();
        QtLocalPeer first(nullptr, id);
        QVERIFY(!first.isClient());
        QSignalSpy got(&first, &QtLocalPeer::messageReceived);
        QVERIFY(!SendFromThread(id, QString(LOCALPEER_MAX_TEXT + 1, QLatin1Char('x')), 2000));
        // Gives a wrongly sent text the chance to arrive before the count is taken.
        QCoreApplication::processEvents();
        QCOMPARE(got.count(), 0);
    }

    void withoutARunningInstanceTheSendFailsAtOnce()
    {
        QtLocalPeer alone(nullptr, FreshId());
        QElapsedTimer clock;
        clock.start();
        // The 60 s time-out lies far above the 5 s limit below, so a slow machine is not mistaken
        // for a send that waited.
        QVERIFY(!alone.sendMessage(QStringLiteral("Wake up!"), 60000));
        QVERIFY2(clock.elapsed() < 5000, "waited for the time-out");
        // It is the running instance now.
        QVERIFY(!alone.isClient());
    }

    void otherIdentitiesAndSessionsDoNotSeeEachOther()
    {
        const QString id = FreshId();
        QtLocalPeer first(nullptr, id);
        QVERIFY(!first.isClient());
        QtLocalPeer elsewhere(nullptr, FreshId());
        QVERIFY(!elsewhere.isClient());

        // The environment belongs to the whole process, so the other session is set only while the
        // peer is constructed; the name check below therefore needs the session to be taken in at
        // construction.
        const QByteArray saved = qgetenv("XDG_SESSION_ID");
        qputenv("XDG_SESSION_ID", "other-session-for-test");
        QtLocalPeer otherSession(nullptr, id);
        // A null value means the variable was unset, an empty one that it was set to nothing; each
        // is restored as it was.
        if (saved.isNull())
            qunsetenv("XDG_SESSION_ID");
        else
            qputenv("XDG_SESSION_ID", saved);
        QVERIFY(otherSession.socketName() != first.socketName());
        QVERIFY(!otherSession.isClient());
    }

    void programPathIdentityIgnoresLetterCase()
    {
        QCOMPARE(QtLocalPeer(nullptr, QString()).applicationId(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath().toLower());
    }

    void socketOfAKilledInstanceIsTakenOver()
    {
        const QString id = FreshId();
        // A temporary peer, gone at the end of the statement, serves only to learn the socket
        // name.
        const QString name = QtLocalPeer(nullptr, id).socketName();
        const QByteArray path = QDir(QDir::tempPath()).absoluteFilePath(name).toLocal8Bit();
        // A bound socket file that nobody listens on, as a killed process leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Strictly less, so that a zero byte of the cleared address still ends the path.
        QVERIFY(size_t(path.size()) < sizeof addr.sun_path);
        memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
        QVERIFY(QFile::exists(QString::fromLocal8Bit(path)));

        QtLocalPeer next(nullptr, id);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!next.sendMessage(QStringLiteral("Wake up!"), 60000));
        QVERIFY(clock.elapsed() < 5000);
        QSignalSpy got(&next, &QtLocalPeer::messageReceived);
        // A second peer getting through shows that next now listens where the dead socket file
        // lay.
        QVERIFY(SendFromThread(id, QStringLiteral("again"), 5000));
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 1, 5000);
    }

    void brokenFramesAreDroppedAndSplitFramesAssembled()
    {
        const QString id = FreshId();
        QtLocalPeer first(nullptr, id);
        QVERIFY(!first.isClient());
        QSignalSpy got(&first, &QtLocalPeer::messageReceived);

        QLocalSocket huge;
        huge.connectToServer(first.socketName());
        QVERIFY(huge.waitForConnected(2000));
        // The four-byte head claims 4294967295 bytes. The literal is split because "abc" would
        // otherwise be read as more hex digits of the last escape.
        huge.write(QByteArray("\xff\xff\xff\xff" "abc", 7));
        huge.flush();
        QTRY_COMPARE_WITH_TIMEOUT(huge.state(), QLocalSocket::UnconnectedState, 5000);

        QLocalSocket split;
        split.connectToServer(first.socketName());
        QVERIFY(split.waitForConnected(2000));
        const std::string frame = PeerFrameMake("in two pieces");
        // Three bytes are less than the four-byte head, so not even the text's length is known
        // yet.
        split.write(frame.data(), 3);
        split.flush();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(got.count(), 0);
        split.write(frame.data() + 3, qint64(frame.size() - 3));
        split.flush();
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 1, 5000);
        // As the first signal recorded, this also shows that the huge frame delivered nothing.
        QCOMPARE(got.at(0).at(0).toString(), QStringLiteral("in two pieces"));
        // The acknowledgement may already be buffered or still be on its way, so either case ends
        // the wait.
        QTRY_VERIFY_WITH_TIMEOUT(split.bytesAvailable() > 0 || split.waitForReadyRead(10), 5000);
        QCOMPARE(split.read(1), QByteArray(1, LOCALPEER_ACK));
    }

    void frameParserTable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("text");
        // Lengths are given explicitly because the bytes contain zeros, at which a plain C string
        // would end.
        QTest::newRow("short head") << QByteArray("\0\0\0", 3) << int(PeerFrameStatus::NeedMore) << QByteArray();
        QTest::newRow("short body") << QByteArray("\0\0\0\5abc", 7) << int(PeerFrameStatus::NeedMore) << QByteArray();
        // The head says 3, so 4 + 3 = 7 of the 9 bytes are used and XX is left over.
        QTest::newRow("whole") << QByteArray("\0\0\0\3abcXX", 9) << int(PeerFrameStatus::Done) << QByteArray("abc");
        QTest::newRow("empty") << QByteArray("\0\0\0\0", 4) << int(PeerFrameStatus::Done) << QByteArray();
        // The head is big-endian: 0x00010001 is 65537, refused from the head alone instead of
        // waiting for a body.
        QTest::newRow("above cap") << QByteArray("\0\1\0\1", 4) << int(PeerFrameStatus::Bad) << QByteArray();
    }
    void frameParserTable()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(QByteArray, text);
        std::string out;
        size_t used = 0;
        QCOMPARE(int(PeerFrameParse(bytes.constData(), size_t(bytes.size()), &out, &used)), status);
        // Text and used count are compared only for a whole frame; for the other results the test
        // asks nothing of them.
        if (status == int(PeerFrameStatus::Done)) {
            QCOMPARE(QByteArray::fromStdString(out), text);
            QCOMPARE(used, size_t(4 + text.size()));
        }
    }
};

// Creates a QCoreApplication, which the event handling and the program path need, without
// requiring a display.
QTEST_GUILESS_MAIN(LocalPeerTest)
#include "localpeer_test.moc"
