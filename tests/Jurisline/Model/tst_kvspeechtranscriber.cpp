// The live transcription: the channel over the local recogniser with its fault plan (chunking,
// conversion, backlog, restarts), the manager (registration, token, numbering with the per-user
// database, the audio gate, release), the broadcast to the other participants, the reading of
// their lines with the rule that shows them, and one hearing spoken by espeak-ng and recognised
// end to end.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVDefine.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/Model/KVSpeechTranscriberThread.h"
#include "Jurisline/Model/KVTranscriptLine.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "platform/nls/nls.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/support/orx_test_paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Upper limit for a single wait, in milliseconds. QTest::qWaitFor returns as soon as its condition
// holds, so a generous limit costs time only in a run that is failing anyway.
constexpr int kWaitMs = 20000;

// Written to court.gram by initTestCase. The three phrases that spokenHearing has spoken must stay
// among these alternatives, word for word, because it compares the recognised text with them
// exactly.
const char kGrammar[] = "#JSGF V1.0;\ngrammar court;\n"
                        "public <phrase> = the court is now in session | please state your name | "
                        "the witness may step down | objection your honour | call the next witness;\n";

// Milliseconds: the restart plan sets 7000 and then 16000 for a gap of 9 s. Atomic because the
// test thread writes it while the channel under test may read it from its own thread.
std::atomic<qint64> g_fakeNow{0};
qint64 fakeClock() { return g_fakeNow.load(); }
// Seconds, unlike g_fakeNow: token() adds 3600 to it to pass the end of a token that lives 10 s.
std::atomic<long long> g_tokenNow{0};
long long fakeTokenClock() { return g_tokenNow.load(); }

// The bytes are copied out of the vector, so the result outlives it. Samples stay in the byte
// order of the host, two bytes each.
QByteArray pcm16(const QVector<qint16> &samples)
{
    return QByteArray(reinterpret_cast<const char *>(samples.constData()), samples.size() * 2);
}

// ms of a sine at hz, amplitude amp, interleaved over channels, from sample offset `from`.
QByteArray sine(int rate, int channels, int ms, double hz, double amp, qint64 from = 0)
{
    QVector<qint16> s;
    // Frames, not samples: 48000 Hz for 10 ms gives 480 frames, hence 960 samples in stereo.
    // Multiplying before dividing keeps short durations exact.
    const int n = rate * ms / 1000;
    for (int i = 0; i < n; ++i) {
        // The phase comes from the absolute position from + i, so packets generated one after
        // another with a growing offset join into one unbroken tone. The amplitude has to stay
        // within 32767 to fit the sample type.
        const qint16 v = qint16(amp * std::sin(2 * M_PI * hz * double(from + i) / rate));
        for (int c = 0; c < channels; ++c)
            s.append(v);
    }
    return pcm16(s);
}

// A new object for each call, owned by the caller.
QSettings *store() { return new QSettings{QLatin1String(KV_ORGANIZATION_DOMAIN), QLatin1String(KV_APPLICATION_NAME)}; }

// Returns an empty string when the request is refused, so callers check for emptiness before they
// build a channel on it.
QString newToken()
{
    AlibabaNlsCommon::NlsToken token;
    return token.applyNlsToken() == 0 ? QString::fromUtf8(token.getToken()) : QString();
}

// A channel as the manager builds it, with its results recorded.
struct Channel {
    std::unique_ptr<KVSpeechTranscriberThread> thread{new KVSpeechTranscriberThread};
    // Only the address matters: it stands for the audio source, and feed passes the same pointer
    // that setUser received.
    int user = 0;
    std::mutex lock;
    QList<SPEECH_TRANSCRIBER_RESULT_S> results;

    // User, token, id and the result connection are all in place before start(), so the worker
    // runs with complete settings and no early result is missed.
    explicit Channel(const QString &token)
    {
        thread->setUser(&user);
        thread->setToken(token);
        thread->setChannelId(QStringLiteral("u1"));
        // A direct connection runs the lambda on whichever thread emits, without waiting for an
        // event loop. That is why results is guarded by the lock, here and wherever a test reads
        // the list.
        QObject::connect(thread.get(), &KVSpeechTranscriberThread::AppendListItem, thread.get(),
                         [this](void *, SPEECH_TRANSCRIBER_RESULT_S &r) {
                             std::lock_guard<std::mutex> g(lock);
                             results.append(r);
                         },
                         Qt::DirectConnection);
        thread->start();
    }
    // start() returns before the worker is up, so each test waits here before it feeds or counts
    // anything. The wait also keeps the event loop of the test thread turning.
    bool ready() { return QTest::qWaitFor([this] { return thread->isAccepting(); }, kWaitMs); }
    // The defaults are the format that goes out unconverted; the conversion plan passes 48000 and
    // 2 instead.
    void feed(const QByteArray &bytes, int rate = 16000, int channels = 1)
    {
        thread->inputAudioData(bytes.constData(), bytes.size(), rate, channels, &user);
    }
    // Fed packets were all taken off the queue.
    bool handled(int n) { return QTest::qWaitFor([&] { return thread->packetsHandled() >= n; }, kWaitMs); }
};

// Bytes the recogniser took, over all its requests since the last reset: chunks of 1000 and 3200
// give 4200.
qint64 totalSent()
{
    qint64 sum = 0;
    for (size_t c : AlibabaNls::testing::sentChunks())
        sum += qint64(c);
    return sum;
}

// The device type decides who gets a broadcast: in the rows of broadcast_data, type 1 receives the
// lines and type 2 does not.
KVUserInfo user(const QString &domain, const QString &id, const QString &name, int devType)
{
    KVUserInfo u;
    u.strDomainCode = domain;
    u.strUserID = id;
    u.strUserName = name;
    u.nDevType = devType;
    return u;
}

} // namespace

// The manager, the meeting centre, the fakes and the settings are shared by the whole process, so
// every test could inherit what the one before it left behind. init resets the fakes and clocks
// before each row, and cleanup empties the manager after it; a new test that changes other shared
// state has to put it back itself.
class TestSpeechTranscriber : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Lies inside m_dir, so the file goes away with the temporary directory when the fixture is
    // destroyed.
    QString m_grammar;

    KVSpeechTranscriberManager *manager() { return KVSpeechTranscriberManager::instance(); }

    // The token request reads these values when it runs, as token() shows by switching to a
    // missing directory and back between two requests. sync() writes them out at once instead of
    // at some later turn of the event loop.
    void setModel(const QString &modelDir, const QString &grammar, int lifetimeS = 86400)
    {
        std::unique_ptr<QSettings> s(store());
        s->setValue(QStringLiteral("Speech/ModelDir"), modelDir);
        s->setValue(QStringLiteral("Speech/Grammar"), grammar);
        s->setValue(QStringLiteral("Speech/TokenLifetime"), lifetimeS);
        s->sync();
    }

    // The request runs on a thread of its own, so its start says nothing about success. Waiting
    // through qWaitFor also lets events queued for the test thread be delivered meanwhile.
    bool obtainToken()
    {
        manager()->startTokenThread();
        return QTest::qWaitFor([this] { return manager()->isTokenValid(); }, kWaitMs);
    }

    // Runs the command line tool as a separate process, so the answer comes from the database file
    // and not from anything cached in this process. Trimming removes the newline, so a count
    // prints as plain 3. A tool that fails to start also ends in the timeout text, which matches
    // no expected value.
    QString sqlite(const QString &sql)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {KVLocalDatabase::userDatabasePath(), sql});
        if (!p.waitForFinished(kWaitMs))
            return QStringLiteral("<timeout>");
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

private slots:
    // Runs once, before all tests. The user is set before the database is created because the
    // database belongs to a user; the row that numbering inserts names the same id, self.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_grammar = m_dir.filePath(QStringLiteral("court.gram"));
        QFile g(m_grammar);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write(kGrammar);
        g.close();
        // The packaged model with a grammar of the court's phrases: small decoders.
        setModel(QStringLiteral("/usr/share/pocketsphinx/model/en-us"), m_grammar);
        // The recogniser gets the same grammar file that the settings name, so both ways of
        // configuring it agree.
        AlibabaNls::RecogniserConfig config;
        config.grammar = m_grammar.toStdString();
        AlibabaNls::NlsClient::setRecogniserConfig(config);

        KVUserInfo self = user(QStringLiteral("D"), QStringLiteral("self"), QStringLiteral("Judge"), 1);
        KVMineInfo::instance()->setUserInfo(self);
        QVERIFY(KVLocalDatabase::createUserDatabase());
    }

    // Counters such as requestsStarted begin at zero for each row, which lets the tests compare
    // with absolute numbers. The clocks and the interval scale are restored here too, because a
    // check that fails returns from the test early and skips any restoring further down.
    void init()
    {
        kvfake::Reset();
        AlibabaNls::testing::reset();
        KVSpeechTranscriberThread::setClock(nullptr);
        AlibabaNlsCommon::NlsToken::setClock(nullptr);
        kvSetIntervalScale(1.0);
    }

    // The order matters. A worker blocked in a held send has to be let go before its channel is
    // stopped. stopChannel bars new registrations until release lifts that, so both are called. No
    // event loop runs between tests, so objects waiting for deferred deletion are deleted
    // explicitly.
    void cleanup()
    {
        AlibabaNls::testing::holdSends(false);
        manager()->stopChannel(nullptr);
        manager()->release();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setModel(QStringLiteral("/usr/share/pocketsphinx/model/en-us"), m_grammar);
    }

    // ---- the channel ----

    void channel_data()
    {
        // The row name is also the plan that channel() compares with its literals. A name that
        // matches no branch would run the common setup and check nothing more, so both places have
        // to change together.
        QTest::addColumn<QString>("plan");
        for (const char *row : {"16k mono unchanged", "10000 bytes in chunks", "48k stereo converted", "backlog",
                                "long hold keeps the newest",
                                "9 s apart restarts", "refused for good", "other failure restarts",
                                "closed restarts", "start fails then retries", "chunk taken 0 resent",
                                "refused input"})
            QTest::newRow(row) << QString::fromLatin1(row);
    }

    void channel()
    {
        QFETCH(QString, plan);
        namespace T = AlibabaNls::testing;
        const QString token = newToken();
        QVERIFY(!token.isEmpty());
        // With the clock fixed at 0, a pause between packets exists only where a plan moves the
        // clock, however slowly the machine runs.
        g_fakeNow = 0;
        KVSpeechTranscriberThread::setClock(&fakeClock);
        Channel ch(token);
        // A failed check lets a held worker go before the channel is joined.
        struct Unhold {
            // Locals are destroyed in reverse order, so this guard, declared after ch, runs first.
            // Declared before ch it would come too late, and the join would wait for a worker
            // still blocked in its send.
            ~Unhold() { AlibabaNls::testing::holdSends(false); }
        } unhold;
        QVERIFY(ch.ready());
        const QByteArray quiet = sine(16000, 1, 100, 200, 100); // under the voice threshold

        if (plan == "16k mono unchanged") {
            // 100 ms at 16 kHz mono is 1600 samples or 3200 bytes, exactly one full chunk. The
            // input already has the outgoing format, so the comparison is byte for byte.
            ch.feed(quiet);
            QVERIFY(ch.handled(1));
            QCOMPARE(T::sentBytes(), std::vector<uint8_t>(quiet.begin(), quiet.end()));
        } else if (plan == "10000 bytes in chunks") {
            // 10000 is 3 x 3200 + 400. A full chunk carries 100 ms of 16 kHz mono, and the
            // remainder goes out as a short chunk, neither padded nor kept for the next packet.
            ch.feed(QByteArray(10000, '\0'));
            QVERIFY(ch.handled(1));
            QCOMPARE(T::sentChunks(), (std::vector<size_t>{3200, 3200, 3200, 400}));
        } else if (plan == "48k stereo converted") {
            // One second in 10 ms packets of a 440 Hz tone: 16 kHz mono, with no gap between packets.
            // Ten packets make the batch that wakes the worker.
            for (int i = 0; i < 100; ++i) {
                // Packet i starts at frame i x 480, so the tone runs on across packet borders and
                // a jump in the output can only come from the conversion.
                ch.feed(sine(48000, 2, 10, 440, 200, qint64(i) * 480), 48000, 2);
                if (i % 10 == 9)
                    QVERIFY(ch.handled(i + 1)); // no backlog: every packet is sent
            }
            const std::vector<uint8_t> bytes = T::sentBytes();
            // One second of 16 kHz mono is 16000 samples or 32000 bytes. The lower limit lets the
            // converter hold back up to 500 samples that no later packet pushes out.
            QVERIFY2(bytes.size() >= 31000 && bytes.size() <= 32000, QByteArray::number(qulonglong(bytes.size())));
            const auto *s = reinterpret_cast<const qint16 *>(bytes.data());
            const int n = int(bytes.size() / 2);
            int crossings = 0, flat = 0, longestFlat = 0;
            for (int i = 1; i < n; ++i) {
                // A 440 Hz tone changes sign twice in each period, so one second has about 880
                // crossings. A wrong output rate would shift this count far beyond the tolerance
                // of 20.
                crossings += (s[i - 1] < 0) != (s[i] < 0);
                // Counts a run of samples close to zero. Near a crossing this tone moves by about
                // 35 per sample (200 x 2 pi x 440 / 16000), so genuine runs are a single sample
                // long, while a zero-filled hole gives a long one. The first 320 samples, 20 ms,
                // are left out of the maximum, as the converter may still be starting.
                flat = qAbs(s[i]) < 3 ? flat + 1 : 0;
                if (i > 320)
                    longestFlat = qMax(longestFlat, flat);
            }
            QVERIFY2(qAbs(crossings - 880) < 20, QByteArray::number(crossings));
            QVERIFY2(longestFlat < 4, QByteArray::number(longestFlat)); // no zero-filled holes
        } else if (plan == "backlog") {
            // The worker is held in a send while 60 packets queue: 9 dropped, the last 51 sent.
            T::holdSends(true);
            // A marker packet of 160 samples, all -1, or 10 ms. It occupies the worker, and the
            // wait that follows makes sure it has left the queue; otherwise it would count as part
            // of the backlog.
            ch.feed(pcm16(QVector<qint16>(160, -1)));
            QVERIFY(QTest::qWaitFor([] { return T::heldSends() == 1; }, kWaitMs));
            for (int i = 0; i < 60; ++i)
                ch.feed(pcm16(QVector<qint16>(160, qint16(i))));
            T::holdSends(false);
            // Dropped packets count as handled as well: 1 marker + 9 dropped + 51 sent makes 61,
            // although only 52 chunks go out.
            QVERIFY(ch.handled(61));
            const std::vector<uint8_t> bytes = T::sentBytes();
            QCOMPARE(T::sentChunks().size(), size_t(52));
            const auto *s = reinterpret_cast<const qint16 *>(bytes.data());
            QCOMPARE(s[0], qint16(-1));
            // Each packet is filled with its own number, so its first sample identifies it. With 0
            // to 8 dropped, position 1 holds packet 9 and position 51 holds packet 59, the last
            // one fed.
            for (int k = 1; k <= 51; ++k)
                QCOMPARE(s[k * 160], qint16(k + 8));
        } else if (plan == "long hold keeps the newest") {
            // 300 packets behind a held send: the queue stays bounded and the newest 51 are sent.
            T::holdSends(true);
            ch.feed(pcm16(QVector<qint16>(160, -1)));
            QVERIFY(QTest::qWaitFor([] { return T::heldSends() == 1; }, kWaitMs));
            for (int i = 0; i < 300; ++i)
                ch.feed(pcm16(QVector<qint16>(160, qint16(i))));
            // Measured while the worker is still held, so it is the feeding side that has to drop
            // packets to keep the queue within this limit. Trimming done only by the worker would
            // leave all 300 here.
            QVERIFY2(ch.thread->queuedPackets() <= 2 * (KVSpeechTranscriberThread::kMaxBacklog + 1) + 1,
                     QByteArray::number(ch.thread->queuedPackets()));
            T::holdSends(false);
            QVERIFY(ch.handled(301));
            const std::vector<uint8_t> bytes = T::sentBytes();
            // The marker and 51 packets of 320 bytes each, 16640 bytes in all.
            QCOMPARE(bytes.size(), size_t(52 * 320));
            const auto *s = reinterpret_cast<const qint16 *>(bytes.data());
            // Of packets 0 to 299, the first 249 are gone: position 1 holds packet 249 and
            // position 51 holds packet 299.
            for (int k = 1; k <= 51; ++k)
                QCOMPARE(s[k * 160], qint16(k + 248));
        } else if (plan == "9 s apart restarts") {
            ch.feed(quiet);
            QVERIFY(ch.handled(1));
            // A pause of 7 s keeps the running request; the 9 s pause further down replaces it.
            // The packet that triggers the restart is not lost, so three chunks are counted in the
            // end.
            g_fakeNow = 7000;
            ch.feed(quiet);
            QVERIFY(ch.handled(2));
            QCOMPARE(T::requestsStarted(), 1);
            g_fakeNow = 7000 + 9000;
            ch.feed(quiet);
            QVERIFY(ch.handled(3));
            QCOMPARE(T::requestsStarted(), 2);
            QCOMPARE(T::sentChunks().size(), size_t(3));
        } else if (plan == "refused for good" || plan == "other failure restarts" || plan == "closed restarts") {
            // The first packet brings a request into being, so that there is a running one for the
            // fault to hit.
            ch.feed(quiet);
            QVERIFY(ch.handled(1));
            if (plan == "closed restarts")
                T::closeRunningChannels();
            else
                T::failRunningTasks(plan == "refused for good" ? 40000005 : 40000002);
            // The fault arrives on another path than the audio. Without this wait the next packets
            // could still go into the old request, and the counts would depend on timing.
            QVERIFY(QTest::qWaitFor([] { return T::faultsDelivered() == 1; }, kWaitMs));
            ch.feed(quiet);
            ch.feed(quiet);
            QVERIFY(ch.handled(3));
            const bool again = plan != "refused for good";
            // After a restart both later packets are sent through a second request, giving 3
            // chunks. After the refusal for good no request follows, and the two packets are taken
            // off the queue unsent, leaving the 1 chunk from before.
            QCOMPARE(T::requestsStarted(), again ? 2 : 1);
            QCOMPARE(T::sentChunks().size(), size_t(again ? 3 : 1));
        } else if (plan == "start fails then retries") {
            // Set after the channel is ready and still effective, because the request is started
            // by the first packet and not by the thread. That packet is lost with the failed
            // start; the second creates a new request and is sent.
            T::failStarts(1);
            ch.feed(quiet);
            ch.feed(quiet);
            QVERIFY(ch.handled(2));
            QCOMPARE(T::requestsCreated(), 2);
            QCOMPARE(T::requestsStarted(), 1);
            QCOMPARE(T::sentChunks().size(), size_t(1));
        } else if (plan == "chunk taken 0 resent") {
            T::answerSends({0, 0, 1000, -1});
            ch.feed(quiet);    // 3200 bytes: 0, 0, 1000 taken, then refused: the rest is dropped
            ch.feed(quiet);    // the same request goes on
            QVERIFY(ch.handled(2));
            // Only accepted bytes are recorded. The first packet loses the remaining 2200 of its
            // 3200 bytes to the refusal; by the second the scripted answers are used up and it is
            // taken whole. A refused send alone does not replace the request.
            QCOMPARE(T::sentChunks(), (std::vector<size_t>{1000, 3200}));
            QCOMPARE(T::requestsCreated(), 1);
        } else if (plan == "refused input") {
            ch.thread->inputAudioData(nullptr, 320, 16000, 1, &ch.user);
            ch.thread->inputAudioData(quiet.constData(), quiet.size(), 16000, 1, nullptr);
            ch.thread->inputAudioData(quiet.constData(), 0, 16000, 1, &ch.user);
            // The length claimed here is greater than what quiet really holds, so the size has to
            // be rejected before any byte is read.
            ch.thread->inputAudioData(quiet.constData(), KVSpeechTranscriberThread::kMaxPacketBytes + 1, 16000, 1,
                                      &ch.user);
            QCOMPARE(ch.thread->queuedPackets(), 0);
            // Once the worker has ended nobody would empty the queue, so input after the stop has
            // to be turned away at the entrance.
            ch.thread->stopThread();
            QVERIFY(ch.thread->wait(kWaitMs));
            ch.feed(quiet);
            QCOMPARE(ch.thread->queuedPackets(), 0);
            QCOMPARE(ch.thread->packetsHandled(), 0);
        }
    }

    // Two loud bursts, each followed by a second of quiet, in packets of these sizes: the voice
    // detection hands over to the recogniser's thread and back, so each burst is one sentence.
    void bursts_data()
    {
        // 320 bytes are 160 samples, 10 ms. 94 bytes are 47 samples, just under 3 ms: still whole
        // samples, but a size that does not divide the audio evenly, so packet borders fall at
        // irregular places in the bursts.
        QTest::addColumn<int>("packetBytes");
        QTest::newRow("10 ms packets") << 320;
        QTest::newRow("odd 3 ms packets") << 94;
        QTest::newRow("one packet") << KVSpeechTranscriberThread::kMaxPacketBytes;
    }

    void bursts()
    {
        QFETCH(int, packetBytes);
        const QString token = newToken();
        QVERIFY(!token.isEmpty());
        Channel ch(token);
        QVERIFY(ch.ready());
        // Amplitude 3000 counts as voice, while the stretches of amplitude 100 are taken as
        // silence and end the sentence.
        const QByteArray burst = sine(16000, 1, 300, 440, 3000);
        // 2 x (9600 + 32000) = 83200 bytes, which is 260 packets of 320, or 886 packets of 94 with
        // only 10 bytes in the last; mid() shortens that one by itself.
        const QByteArray audio = burst + sine(16000, 1, 1000, 200, 100) + burst + sine(16000, 1, 1000, 200, 100);
        int packets = 0;
        for (int at = 0; at < audio.size(); at += packetBytes) {
            ch.feed(audio.mid(at, packetBytes));
            // At packet 41 this waits until the first is handled, so at most 40 are outstanding at
            // a time, whatever the packet size.
            if (++packets > 40)
                QVERIFY(ch.handled(packets - 40)); // short of the backlog that drops
        }
        QVERIFY(ch.handled(packets));
        QStringList seen;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Results arrive on another thread while this polls, so the list is read under the
                // lock and seen is rebuilt on each attempt. Type 3, the changes within a sentence,
                // is left out because their number is not fixed.
                std::lock_guard<std::mutex> g(ch.lock);
                seen.clear();
                for (const SPEECH_TRANSCRIBER_RESULT_S &r : ch.results)
                    if (r.nType != 3)
                        seen << QStringLiteral("%1:%2").arg(r.nType).arg(r.nIndex);
                return seen.size() >= 4;
            },
            kWaitMs));
        // Begin and end of sentence 1, then of sentence 2. A burst split in two would show up as
        // an index of 3, and two bursts merged would never reach four entries.
        QCOMPARE(seen, (QStringList{"1:1", "2:1", "1:2", "2:2"}));
    }

    // ---- the manager ----

    void registration()
    {
        // Channels are keyed by the source pointer and by the id, and both have to be unique. The
        // pointers are only compared here; the user objects stay empty.
        KVSpeechTranscriberManager *m = manager();
        KVUserInfo a, b, c;
        m->stopChannel(nullptr); // nothing to stop (a logout outside a meeting): registration goes on
        QVERIFY(m->addChannel(&a, QString())); // no channel yet: an empty id makes one
        m->release();
        QCOMPARE(m->channelCount(), 0);

        QVERIFY(!m->addChannel(nullptr, QStringLiteral("x")));
        QVERIFY(m->addChannel(&a, QStringLiteral("ua")));
        QVERIFY(!m->addChannel(&a, QStringLiteral("ub")));  // same pointer
        QVERIFY(!m->addChannel(&b, QStringLiteral("ua")));  // same id
        QVERIFY(!m->addChannel(&b, QString()));             // empty id with a channel
        QVERIFY(m->addChannel(&b, QStringLiteral("ub")));
        QCOMPARE(m->channelCount(), 2);
        QCOMPARE(m->channelOwner(QStringLiteral("ub")), &b);

        m->stopChannel(nullptr);
        QVERIFY(!m->addChannel(&c, QStringLiteral("uc"))); // after stopping all, nothing registers
        QVERIFY(!m->addChannel(&a, QStringLiteral("ua")));
        // Release forgets the channels and also ends the state in which nothing registers, so the
        // same pointer and id are accepted again on the next line.
        m->release();
        QCOMPARE(m->channelCount(), 0);
        QVERIFY(m->addChannel(&a, QStringLiteral("ua")));
    }

    void token()
    {
        namespace T = AlibabaNls::testing;
        KVSpeechTranscriberManager *m = manager();
        QList<QPair<int, QString>> errors;
        m->meetingTranscriberSetting([&](int code, QString text) { errors.append({code, text}); });

        // A missing model: the error callback with code 0 and the reason; a later call asks again.
        setModel(m_dir.filePath(QStringLiteral("nothing")), QString());
        m->startTokenThread();
        // Running from the start, before its thread is scheduled, until the answer is here.
        QVERIFY(m->isTokenRequestRunning());
        m->startTokenThread(); // one request at a time
        QVERIFY(QTest::qWaitFor([&] { return errors.size() == 1; }, kWaitMs));
        QVERIFY(!m->isTokenRequestRunning());
        QCOMPARE(errors[0].first, 0);
        QVERIFY2(errors[0].second.contains(QStringLiteral("nothing")), qPrintable(errors[0].second));
        QVERIFY(!m->isTokenValid());
        // The second startTokenThread made no request of its own, or this would be 2.
        QCOMPARE(T::tokensApplied(), 1);

        // With the model back: a token, handed to the channels; renewed at 90 % of its life.
        g_tokenNow = 1000000;
        AlibabaNlsCommon::NlsToken::setClock(&fakeTokenClock);
        setModel(QStringLiteral("/usr/share/pocketsphinx/model/en-us"), m_grammar, 10);
        KVUserInfo a;
        QVERIFY(m->addChannel(&a, QStringLiteral("ua")));
        kvSetIntervalScale(0.01); // the 9 s renewal comes after 90 ms
        QVERIFY(obtainToken());
        // One failed request from the first part and the one just made. The renewal further down
        // brings the total to 3.
        QCOMPARE(T::tokensApplied(), 2);
        const QString first = m->token();
        QVERIFY(!first.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return m->token() != first && m->isTokenValid(); }, kWaitMs));
        QCOMPARE(T::tokensApplied(), 3);
        kvSetIntervalScale(1.0);

        // A refused token (expired on the replaced clock) renews through the channel's failure.
        const QString second = m->token();
        // An hour later on the clock, far beyond the life of 10 s. The manager still passes the
        // packet on; the recogniser refuses the old token, and that failure makes the manager
        // fetch another. The new one is issued at the moved time and is therefore valid.
        g_tokenNow = 1000000 + 3600;
        m->setOpen(true);
        const QByteArray quiet = sine(16000, 1, 100, 200, 100);
        QVERIFY(m->inputAudioData(quiet.constData(), quiet.size(), 16000, 1, &a));
        QVERIFY(QTest::qWaitFor([&] { return m->token() != second && m->isTokenValid(); }, kWaitMs));

        // No line of the log names a token.
        for (const kvfake::LogLine &line : kvfake::LogLines()) {
            for (const QString &t : {first, second, m->token()})
                QVERIFY2(!QString::fromStdString(line.text).contains(t), line.text.c_str());
        }
        // Release discards the token too, so the next meeting has to request its own.
        m->release();
        QVERIFY(!m->isTokenValid());
        QVERIFY(m->token().isEmpty());
    }

    void numbering()
    {
        KVSpeechTranscriberManager *m = manager();
        // The service code comes first because meetingTranscriberSetting loads the counter that
        // belongs to it, as the check for 7 further down shows. The same order holds at each
        // change of meeting here.
        KVMeetingCenter::instance()->setServiceCode(QStringLiteral("S1"));
        m->meetingTranscriberSetting(nullptr);
        QSignalSpy out(m, &KVSpeechTranscriberManager::sigAppendSpeechTranscriber);
        // The addresses of these two stand for the sources of two channels; their values are not
        // used.
        int one = 0, two = 0;
        auto result = [](int type, int index) {
            SPEECH_TRANSCRIBER_RESULT_S r;
            r.nType = type;
            r.nIndex = index;
            r.strMsg = QStringLiteral("text");
            return r;
        };
        // Sentence ends 1, 2, 1 of two channels are 1, 2, 3; begins and changes keep their index.
        const QList<QPair<void *, SPEECH_TRANSCRIBER_RESULT_S>> feed = {
            {&one, result(1, 1)}, {&one, result(2, 1)}, {&two, result(3, 2)},
            {&two, result(2, 2)}, {&one, result(2, 1)}};
        for (auto item : feed)
            m->slotAppendSpeechTranscriberResult(item.first, item.second);
        QList<int> indexes;
        for (const QList<QVariant> &args : out)
            indexes.append(args.at(1).value<SPEECH_TRANSCRIBER_RESULT_S>().nIndex);
        // Traced: begin 1 stays 1; the first end takes counter 1; the change of the other channel
        // keeps 2; its end takes counter 2; the last end arrives as 1 and leaves as 3.
        QCOMPARE(indexes, (QList<int>{1, 1, 2, 2, 3}));
        // The source pointer passes through unchanged, so a receiver can still tell who spoke
        // after the numbers have been merged.
        QCOMPARE(out.at(2).at(0).value<void *>(), static_cast<void *>(&two));
        // Read before any release, so the counter is already stored while the meeting goes on.
        QCOMPARE(sqlite(QStringLiteral("select nCount from T_SPEECH_TRANSCRIBER where serviceCode='S1'")),
                 QStringLiteral("3"));

        // A meeting with a stored counter of 7 (not yet seen in this process) goes on with 8, 9, 10.
        QCOMPARE(sqlite(QStringLiteral("insert into T_SPEECH_TRANSCRIBER(serviceCode,userID,nCount) "
                                       "values('S7','self',7)")),
                 QString());
        KVMeetingCenter::instance()->setServiceCode(QStringLiteral("S7"));
        m->meetingTranscriberSetting(nullptr);
        QCOMPARE(m->sentenceCounter(), 7);
        out.clear();
        // The channel numbers each of these ends 1; the manager replaces that by the next value of
        // the counter: 8, 9 and 10.
        for (int i = 0; i < 3; ++i) {
            SPEECH_TRANSCRIBER_RESULT_S r = result(2, 1);
            m->slotAppendSpeechTranscriberResult(&one, r);
        }
        QCOMPARE(out.last().at(1).value<SPEECH_TRANSCRIBER_RESULT_S>().nIndex, 10);
        m->release();
        QCOMPARE(sqlite(QStringLiteral("select nCount from T_SPEECH_TRANSCRIBER where serviceCode='S7'")),
                 QStringLiteral("10"));
        // Back to the first meeting: the cache of this process holds its counter.
        KVMeetingCenter::instance()->setServiceCode(QStringLiteral("S1"));
        m->meetingTranscriberSetting(nullptr);
        QCOMPARE(m->sentenceCounter(), 3);
        KVMeetingCenter::instance()->setServiceCode(QString());
    }

    void gate()
    {
        KVSpeechTranscriberManager *m = manager();
        KVUserInfo a;
        // 480 stereo frames, 1920 bytes.
        const QByteArray quiet = sine(48000, 2, 10, 200, 100);
        // Before a token nothing reaches a channel.
        QVERIFY(m->addChannel(&a, QStringLiteral("ua")));
        m->setOpen(true);
        // The channel exists and the gate is open, so the missing token is the only reason for the
        // refusal.
        QVERIFY(!m->inputAudioData(quiet.constData(), quiet.size(), 48000, 2, &a));
        QVERIFY(obtainToken());
        // Closed gate: the SDK's callback drops the packet; open: the channel takes it.
        m->setOpen(false);
        KVSpeechTranscriberManager::audioDataCallback(const_cast<char *>(quiet.constData()), quiet.size(), 48000, 2, &a);
        m->setOpen(true);
        KVSpeechTranscriberManager::audioDataCallback(const_cast<char *>(quiet.constData()), quiet.size(), 48000, 2, &a);
        KVSpeechTranscriberManager::audioDataCallback(const_cast<char *>(quiet.constData()), quiet.size(), 48000, 2,
                                                      nullptr); // no channel of that source
        QVERIFY(QTest::qWaitFor([] { return totalSent() > 0; }, kWaitMs));
        QVERIFY(QTest::qWaitFor([] { return AlibabaNls::testing::sentChunks().size() == 1; }, kWaitMs));
        // A third of the rate and half of the channels turn 1920 bytes into at most 320. It is an
        // upper limit because the converter may hold back a few samples. If the packet sent at the
        // closed gate had passed as well, there would be more.
        QVERIFY2(totalSent() <= 320, QByteArray::number(totalSent())); // one 10 ms packet, converted
        m->release();
        QVERIFY(!m->isOpen());
    }

    void broadcast_data()
    {
        QTest::addColumn<KVUserList>("users");
        QTest::addColumn<QStringList>("receivers");
        const KVUserInfo self = user(QStringLiteral("D"), QStringLiteral("self"), QStringLiteral("Judge"), 1);
        const KVUserInfo clerk = user(QStringLiteral("D"), QStringLiteral("clerk"), QStringLiteral("Clerk"), 1);
        const KVUserInfo lawyer = user(QStringLiteral("E"), QStringLiteral("lawyer"), QStringLiteral("Lawyer"), 1);
        const KVUserInfo box = user(QStringLiteral("D"), QStringLiteral("box"), QStringLiteral("Room"), 2);
        const KVUserInfo late = user(QStringLiteral("D"), QStringLiteral("late"), QStringLiteral("Late"), 1);
        // Each excluded user fails exactly one condition: self is the sender, box has type 2, and
        // late is of type 1 but has not joined. The lawyer shows that another domain is no
        // obstacle. Receivers keep the order of the user list.
        QTest::newRow("joined of type 1 but self") << KVUserList{self, clerk, box, late, lawyer}
                                                   << QStringList{"D/clerk", "E/lawyer"};
        QTest::newRow("only self") << KVUserList{self} << QStringList{};
        QTest::newRow("only other devices") << KVUserList{box} << QStringList{};
        QTest::newRow("only not joined") << KVUserList{late} << QStringList{};
    }

    void broadcast()
    {
        QFETCH(KVUserList, users);
        QFETCH(QStringList, receivers);
        // Puts late among the invited who have not joined. The list lives in the shared meeting
        // centre, so it is cleared right after the call, before a failing check can end the test
        // and leave it behind.
        KVMeetingCenter::instance()->meetingInfo().lstUnjoinUser = {
            KVMeetingUserInfo(QStringLiteral("D"), QStringLiteral("late"), QStringLiteral("Late"))};
        SPEECH_TRANSCRIBER_RESULT_S r;
        r.nType = 2;
        r.nIndex = 4;
        r.strTaskId = QStringLiteral("t1");
        // The quotation marks make sure that the text is escaped when it is put into JSON.
        r.strMsg = QStringLiteral("the court is now in session \"quoted\"");
        manager()->sendSpeechTranscriberMsg(r, QStringLiteral("clerk"), users, QStringLiteral("M112"));
        KVMeetingCenter::instance()->meetingInfo().lstUnjoinUser.clear();
        const std::vector<kvfake::Call> calls = kvfake::CallsNamed("SendNetworkMessage");
        // With nobody to receive the line there is no network call at all, rather than one with an
        // empty list.
        if (receivers.isEmpty()) {
            QCOMPARE(calls.size(), size_t(0));
            return;
        }
        QCOMPARE(calls.size(), size_t(1));
        const QString args = QString::fromStdString(calls[0].args);
        QVERIFY2(args.startsWith(QStringLiteral("54519,%1,").arg(calls[0].seq)), qPrintable(args));
        const int jsonAt = args.indexOf(QLatin1Char('{'));
        // Key by key, by a reader of its own.
        QProcess py;
        py.start(QStringLiteral("python3"),
                 {QString::fromStdString(orxtest::InSource("tests/Jurisline/Model/speech_broadcast_check.py"))});
        QVERIFY(py.waitForStarted(kWaitMs));
        QString json = args.mid(jsonAt);
        if (json.endsWith(QLatin1Char('"'))) // the fake prints texts quoted
            json.chop(1);
        py.write(json.toUtf8());
        py.closeWriteChannel();
        QVERIFY(py.waitForFinished(kWaitMs));
        // The exit code is checked first, so that a failing check shows its own message from
        // standard error. Standard output then holds the receivers, such as D/clerk,E/lawyer.
        QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), receivers.join(QLatin1Char(',')));
    }

    // Four sources fed from four threads, as the SDK's audio threads do, while the GUI thread adds
    // their channels, obtains the token and releases, round after round.
    void concurrentFeeds()
    {
        KVSpeechTranscriberManager *m = manager();
        KVUserInfo sources[4];
        std::atomic<bool> done{false};
        std::atomic<int> fed{0};
        const QByteArray packet = sine(48000, 2, 10, 300, 100);
        std::vector<std::thread> feeders;
        // The feeders start before any channel exists and run through all rounds without a pause,
        // so adding, stopping and releasing happen while callbacks are arriving. Each thread keeps
        // the pointer of its own source.
        for (KVUserInfo &source : sources) {
            feeders.emplace_back([&, src = &source] {
                while (!done) {
                    KVSpeechTranscriberManager::audioDataCallback(const_cast<char *>(packet.constData()),
                                                                  unsigned(packet.size()), 48000, 2, src);
                    ++fed;
                    std::this_thread::yield();
                }
            });
        }
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < 4; ++i)
                QVERIFY(m->addChannel(&sources[i], QStringLiteral("s%1").arg(i)));
            m->setOpen(true);
            QVERIFY(obtainToken());
            // Counted from after the token is valid, so the next 400 callbacks, about 100 for each
            // source, meet an open gate and not only the early refusals.
            const int before = fed;
            QVERIFY(QTest::qWaitFor([&] { return fed > before + 400; }, kWaitMs));
            // The same order as in cleanup: stop, release, then the deferred deletions, so each
            // round begins without leftovers and can register the same ids again.
            m->stopChannel(nullptr);
            m->release();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(m->channelCount(), 0);
        }
        // Has to be set before joining, since the feeders loop until they see it.
        done = true;
        for (std::thread &t : feeders)
            t.join();
        // Shows that audio really got through; without it the test would also pass if every packet
        // had been dropped at the gate.
        QVERIFY(AlibabaNls::testing::sentChunks().size() > 0);
    }

    // ---- lines of other participants ----

    void remoteLines_data()
    {
        // Two answers for each row: read says whether the content is accepted as a line at all,
        // shown whether the rule then displays it. A line can be read and still not be shown.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("shown");
        const QByteArray line = R"({"nType":2,"index":3,"taskId":"t","msg":"objection","userId":"clerk","meetingId":"112"})";
        QTest::newRow("this hearing, joined sender") << line << "D/clerk" << true << true;
        // The meeting ids have to be equal; finding 12 somewhere inside 112 is not enough.
        QTest::newRow("hearing 12 inside 112") << QByteArray(R"({"nType":2,"msg":"x","meetingId":"12"})") << "D/clerk"
                                                << true << false;
        // Without a meetingId the decision rests on the sender alone, who has to be among the
        // joined participants. The two rows that follow fail on that.
        QTest::newRow("no meetingId, joined") << QByteArray(R"({"nType":1,"msg":"x"})") << "D/clerk" << true << true;
        QTest::newRow("no meetingId, stranger") << QByteArray(R"({"nType":1,"msg":"x"})") << "E/stranger" << true
                                                 << false;
        QTest::newRow("no meetingId, invited not joined") << QByteArray(R"({"nType":1,"msg":"x"})") << "D/late" << true
                                                           << false;
        // The meetingId fits here, yet the line stays hidden: a participant is identified by
        // domain and id together, so the clerk of another domain is a stranger.
        QTest::newRow("same id, other domain") << line << "E/clerk" << true << false;
        QTest::newRow("nType as text") << QByteArray(R"({"nType":"2","msg":"x","meetingId":"112"})") << "D/clerk"
                                        << false << false;
        QTest::newRow("not JSON") << QByteArray("{\"nType\":2,") << "D/clerk" << false << false;
        QTest::newRow("an array") << QByteArray("[1,2]") << "D/clerk" << false << false;
        // Well-formed JSON of just over 70000 bytes, so it is its length that gets it refused.
        QTest::newRow("too long") << (QByteArray(R"({"nType":2,"msg":")") + QByteArray(70000, 'a') + "\"}")
                                  << "D/clerk" << false << false;
    }

    void remoteLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, sender);
        QFETCH(bool, read);
        QFETCH(bool, shown);
        const KVMeetingUserList joined{KVMeetingUserInfo(QStringLiteral("D"), QStringLiteral("clerk"), QStringLiteral("Clerk")),
                                       KVMeetingUserInfo(QStringLiteral("D"), QStringLiteral("self"), QStringLiteral("Judge"))};
        KVTranscriptLine line;
        QCOMPARE(kvReadTranscriptContent(content, line), read);
        const QStringList who = sender.split(QLatin1Char('/'));
        // Content that could not be read is not put to the rule; the && stops before the call.
        QCOMPARE(read && kvTranscriptLineShown(line, QStringLiteral("112"), KVKey(who[0], who[1]), joined), shown);
        // Only this row carries all the keys, so the single fields are compared here. The tag has
        // to match the row name, or these checks are silently skipped.
        if (QByteArray(QTest::currentDataTag()) == "this hearing, joined sender") {
            QCOMPARE(line.nType, 2);
            QCOMPARE(line.nIndex, 3);
            QCOMPARE(line.strTaskId, QStringLiteral("t"));
            QCOMPARE(line.strMsg, QStringLiteral("objection"));
            QCOMPARE(line.strUserId, QStringLiteral("clerk"));
        }
        // After a failed read the type is -1, which none of the real types 1 to 3 can be mistaken
        // for.
        if (!read)
            QCOMPARE(line.nType, -1);
    }

    // ---- end to end ----

    // Three court phrases spoken a second apart, made 48 kHz stereo, fed in 10 ms packets by the
    // SDK's audio thread to the callback a play named: the three sentence ends carry the phrases,
    // numbered 1 to 3.
    void spokenHearing()
    {
        const QStringList phrases{QStringLiteral("the court is now in session"),
                                  QStringLiteral("please state your name"),
                                  QStringLiteral("objection your honour")};
        QStringList parts;
        for (int i = 0; i < phrases.size(); ++i) {
            const QString wav = m_dir.filePath(QStringLiteral("p%1.wav").arg(i));
            QCOMPARE(QProcess::execute(QStringLiteral("espeak-ng"),
                                       {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), wav,
                                        phrases[i]}),
                     0);
            // The silence is named here by its path only; the file itself is made after the loop,
            // before the call that joins the parts.
            parts << wav << m_dir.filePath(QStringLiteral("silence.wav"));
        }
        // sox joins only inputs of equal rate and channel count, so the silence is made at 22050
        // Hz mono like the speech of espeak-ng. One second is long enough for the voice detection
        // to end a sentence.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                    QStringLiteral("-c"), QStringLiteral("1"),
                                    m_dir.filePath(QStringLiteral("silence.wav")), QStringLiteral("trim"),
                                    QStringLiteral("0"), QStringLiteral("1.0")}),
                 0);
        const QString raw = m_dir.filePath(QStringLiteral("hearing.raw"));
        // Silence, then each phrase followed by silence, converted to 48 kHz stereo with 16-bit
        // signed samples. The raw format has no header, so the bytes can be fed exactly as read
        // from the file.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), QStringList{m_dir.filePath(QStringLiteral("silence.wav"))}
                                                              << parts
                                                              << QStringList{QStringLiteral("-r"), QStringLiteral("48000"),
                                                                             QStringLiteral("-c"), QStringLiteral("2"),
                                                                             QStringLiteral("-b"), QStringLiteral("16"),
                                                                             QStringLiteral("-e"), QStringLiteral("signed"),
                                                                             raw}),
                 0);
        QFile f(raw);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray audio = f.readAll();

        KVSpeechTranscriberManager *m = manager();
        // A service code that no other test uses, so its counter begins at nothing and the
        // sentences are numbered from 1.
        KVMeetingCenter::instance()->setServiceCode(QStringLiteral("S-e2e"));
        m->meetingTranscriberSetting(nullptr);
        QSignalSpy out(m, &KVSpeechTranscriberManager::sigAppendSpeechTranscriber);
        KVUserInfo speaker;
        // Channel, token and open gate all have to be there before the first packet, since audio
        // arriving earlier is dropped and the start of the hearing would be missing.
        QVERIFY(m->addChannel(&speaker, QStringLiteral("clerk")));
        QVERIFY(obtainToken());
        m->setOpen(true);
        // The play of the speaker names the manager's callback as the meeting player does; the
        // SDK's audio thread hands over 10 ms packets at roughly its pace.
        CPlayParams play;
        // The same number is given to FeedPcm below, which finds the play by it. The second option
        // has to be the pointer registered with addChannel, or the callback finds no channel for
        // the audio.
        play.m_nSessionID = 77;
        play.m_pOption1 = reinterpret_cast<intptr_t>(&KVSpeechTranscriberManager::audioDataCallback);
        play.m_pOption2 = reinterpret_cast<intptr_t>(&speaker);
        QVERIFY(CKvPlayerSdk::instance()->StartPlayMedia(&play));
        bool paced = true;
        // The packet size is 480 frames x 2 channels x 2 bytes = 1920 bytes, 10 ms.
        QVERIFY(kvfake::FeedPcm(false, 77, audio.toStdString(), 48000, 2, 48000 / 100 * 2 * 2, [&](size_t index) {
            // Each packet is one chunk; the backlog stays short of the drop.
            QDeadlineTimer deadline(kWaitMs);
            // Packet 30 waits until at least 10 chunks have gone out, so about 20 are under way at
            // most. The deadline keeps a stalled channel from hanging the feed, and paced records
            // that it was reached.
            while (AlibabaNls::testing::sentChunks().size() + 20 < index && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            paced = paced && !deadline.hasExpired();
        }));
        QVERIFY(paced);
        QStringList ends;
        QList<int> numbers;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Rebuilt on each attempt, because the spy gains entries while qWaitFor delivers
                // events. Begins and changes are skipped; only the ends carry the final text and
                // the number of the meeting.
                ends.clear();
                numbers.clear();
                for (const QList<QVariant> &args : out) {
                    const auto r = args.at(1).value<SPEECH_TRANSCRIBER_RESULT_S>();
                    if (r.nType == 2) {
                        ends << r.strMsg;
                        numbers << r.nIndex;
                    }
                }
                return ends.size() >= 3;
            },
            kWaitMs));
        QCOMPARE(ends, phrases);
        QCOMPARE(numbers, (QList<int>{1, 2, 3}));
        KVMeetingCenter::instance()->setServiceCode(QString());
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included at the end for the test to link.
QTEST_MAIN(TestSpeechTranscriber)
#include "tst_kvspeechtranscriber.moc"
