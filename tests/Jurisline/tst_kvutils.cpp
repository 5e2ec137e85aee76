// The shared helpers: the validators, the three placements, the memory and CPU figures over a
// proc root laid out by the test (its clock driven by hand), the data folder when "Documents"
// cannot take a sub-folder, the file test, the session counter from 8 threads and the reader.
#include "Jurisline/KVUtils.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "platform/sysstat/sysstat.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <climits>
#include <set>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

// Counts in 100-ns units, as the CPU test uses it: adding 10000000 moves the fake clock on by one
// second. It moves only when a test moves it.
uint64_t g_now = 0;
uint64_t fakeClock() { return g_now; }

// Makes the parent folder first, so "self/stat" can be written under a new root. Opening with
// WriteOnly truncates, so each call replaces the previous sample, and the file is closed on
// return, before a reader looks. A failed QVERIFY leaves only this helper; the caller runs on.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// self/stat with utime and stime (fields 14 and 15) in clock ticks; the name holds ") (".
QByteArray selfStat(uint64_t utime, uint64_t stime)
{
    // The state S is field 3 and the ten numbers after it are fields 4 to 13, which puts utime at
    // 14. The name contains a space and a ")", so a reader that splits at spaces or stops at the
    // first ")" lands on the wrong fields.
    return "4242 (a) (b) S 1 1 1 0 -1 0 0 0 0 0 " + QByteArray::number(qulonglong(utime)) + " " +
           QByteArray::number(qulonglong(stime)) + " 0 0 20 0 1 0 100 0 0\n";
}

} // namespace

// Qt Test runs the slots in the order they are declared, and some depend on it: the helpers under
// test keep CPU samples between calls, and the files in m_proc stay as the last test wrote them. A
// new test that reads CPU figures or rewrites "stat" must not come before the ones that count on
// the first sample.
class TestKVUtils : public QObject {
    Q_OBJECT
    QTemporaryDir m_proc;
    // Clock ticks per second on this machine. The CPU samples are built as multiples of it, so the
    // expected percentages hold whatever its value.
    long m_hz = sysconf(_SC_CLK_TCK);

private slots:
    void initTestCase()
    {
        QVERIFY(m_proc.isValid());
        // Four processors.
        writeFile(m_proc.filePath("stat"), "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1\ncpu1 1\ncpu2 1\ncpu3 1\n");
        writeFile(m_proc.filePath("cpuinfo"), "processor\t: 0\nmodel name\t: Test CPU @ 2.00GHz\n\n");
        // From here on the figures come from the files written above and from g_now, so the exact
        // percentages below can be compared on any machine.
        sysstat::SetProcRoot(m_proc.path().toStdString());
        sysstat::SetClock(fakeClock);
    }

    void cleanupTestCase()
    {
        // The hooks are reset while the temporary folder still exists; m_proc removes it only when
        // the test object is destroyed.
        sysstat::SetProcRoot("");
        sysstat::SetClock(nullptr);
    }

    // The whole text has to match: a space at either end is refused, and so are a fourth digit and
    // a missing part.
    void validatesIPv4_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "192.168.1.1" << true;
        QTest::newRow("leading zeros") << "010.001.1.1" << true;
        // 255 and 249 are the last values of the ranges 250-255 and 240-249, where a pattern built
        // digit by digit goes wrong most easily.
        QTest::newRow("edges") << "255.249.0.0" << true;
        QTest::newRow("256") << "256.1.1.1" << false;
        QTest::newRow("three parts") << "1.1.1" << false;
        QTest::newRow("space before") << " 1.1.1.1" << false;
        QTest::newRow("space after") << "1.1.1.1 " << false;
        QTest::newRow("four digits") << "1000.1.1.1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void validatesIPv4()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidIPv4(text), valid);
    }

    void validatesPositiveIntegers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("10") << "10" << true;
        // 12345678901234 is far above the largest 32-bit int, 2147483647, so the check cannot be
        // replaced by a conversion to int.
        QTest::newRow("fourteen digits") << "12345678901234" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("01") << "01" << false;
        QTest::newRow("plus") << "+1" << false;
        QTest::newRow("minus") << "-1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void validatesPositiveIntegers()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isPositiveInteger(text), valid);
    }

    void placesWidgets_data()
    {
        QTest::addColumn<int>("placement"); // 0 bottom right, 1 top right, 2 centre
        QTest::addColumn<bool>("window");   // the dialog is a window of its own
        QTest::addColumn<QPoint>("inParent");
        // The margin is 10 pixels from each edge: 801 - 200 - 10 = 591 and 600 - 100 - 10 = 490.
        QTest::newRow("bottom right, child") << 0 << false << QPoint(801 - 200 - 10, 600 - 100 - 10);
        QTest::newRow("top right, child") << 1 << false << QPoint(801 - 200 - 10, 10);
        // The odd parent width shows the rounding: (801 - 200) / 2 is 300.5 and becomes 300; the
        // height gives (600 - 100) / 2 = 250.
        QTest::newRow("centre, child") << 2 << false << QPoint(300, 250);
        QTest::newRow("bottom right, window") << 0 << true << QPoint(591, 490);
        QTest::newRow("top right, window") << 1 << true << QPoint(591, 10);
        QTest::newRow("centre, window") << 2 << true << QPoint(300, 250);
    }
    void placesWidgets()
    {
        QFETCH(int, placement);
        QFETCH(bool, window);
        QFETCH(QPoint, inParent);
        QWidget parent;
        parent.resize(801, 600);
        parent.move(40, 30);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QWidget dialog(&parent, window ? Qt::Dialog : Qt::Widget);
        dialog.resize(200, 100);
        // The order must match the numbers in the placement column, which index this array.
        void (*place[])(QWidget *) = {moveToBottomRight, moveToTopRight, moveToCenter};
        place[placement](&dialog);
        // A child's position is relative to its parent, a window's is in screen coordinates.
        // Mapping through the parent's actual position keeps the window rows right wherever the
        // window manager put the parent.
        QCOMPARE(dialog.pos(), window ? parent.mapToGlobal(inParent) : inParent);
    }

    // Only the size of the available area counts, not its origin. On an area of 1280x1024 the
    // dialog would go to (540, 462), and the hidden parent's offset is then added to that.
    void centresOnTheScreenWithoutAVisibleParent()
    {
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QWidget alone;
        alone.resize(200, 100);
        moveToCenter(&alone);
        QCOMPARE(alone.pos(), QPoint((screen.width() - 200) / 2, (screen.height() - 100) / 2));
        // A hidden parent: the screen's size, then mapped through the parent all the same.
        QWidget hidden;
        hidden.move(5, 7);
        QWidget dialog(&hidden, Qt::Dialog);
        dialog.resize(200, 100);
        moveToCenter(&dialog);
        QCOMPARE(dialog.pos(), hidden.mapToGlobal(QPoint((screen.width() - 200) / 2, (screen.height() - 100) / 2)));
    }

    // The unit in the files is the kB, so one GB is 1024 * 1024 of them. In the first row 3 of 7.5
    // GB are available, so 4.5 / 7.5 = 60 % are in use, and the process holds 0.75 / 7.5 = 10 %.
    // The total is rounded to the nearest whole GB, while the percentages are taken from the exact
    // total: with 8 GB the load would be 62 %.
    void readsMemoryFigures_data()
    {
        QTest::addColumn<qulonglong>("totalKb");
        QTest::addColumn<qulonglong>("availableKb");
        QTest::addColumn<qulonglong>("rssKb");
        QTest::addColumn<int>("totalGB");
        QTest::addColumn<int>("load");
        QTest::addColumn<int>("process");
        const qulonglong gb = 1024 * 1024;
        QTest::newRow("7.5 GB rounds up") << gb * 15 / 2 << gb * 3 << gb * 3 / 4 << 8 << 60 << 10;
        QTest::newRow("7.4 GB rounds down") << gb * 74 / 10 << gb * 74 / 10 << 0ULL << 7 << 0 << 0;
        QTest::newRow("16 GB") << gb * 16 << gb * 4 << gb * 8 << 16 << 75 << 50;
    }
    void readsMemoryFigures()
    {
        QFETCH(qulonglong, totalKb);
        QFETCH(qulonglong, availableKb);
        QFETCH(qulonglong, rssKb);
        QFETCH(int, totalGB);
        QFETCH(int, load);
        QFETCH(int, process);
        // MemFree is a mere 1 kB, so a load worked out from it instead of MemAvailable would come
        // out near 100 % and fail every row.
        writeFile(m_proc.filePath("meminfo"), "MemTotal:       " + QByteArray::number(totalKb) +
                                                  " kB\nMemFree:  1 kB\nMemAvailable:   " +
                                                  QByteArray::number(availableKb) + " kB\n");
        writeFile(m_proc.filePath("self/status"), "Name:\tx\nVmRSS:\t  " + QByteArray::number(rssKb) + " kB\n");
        QCOMPARE(totalMemoryGB(), totalGB);
        QCOMPARE(memoryLoad(), load);
        QCOMPARE(processMemoryUsage(), process);
    }

    void processCpuUsageNeedsTwoSamplesAndTimeBetween()
    {
        // 10 ms ticks worth of 100-ns units.
        const uint64_t tick = 10000000ULL / static_cast<uint64_t>(m_hz);
        g_now = 1000000000ULL;
        writeFile(m_proc.filePath("self/stat"), selfStat(100, 100));
        // The usage is a difference between two samples; the first call has nothing to compare
        // with and only stores its reference point. No earlier test may call processCpuUsage().
        QCOMPARE(processCpuUsage(), -1);
        // One second later, 2 processor-seconds on 4 processors: 50 %.
        g_now += 10000000ULL;
        writeFile(m_proc.filePath("self/stat"), selfStat(100 + 2 * uint64_t(m_hz), 100));
        QCOMPARE(processCpuUsage(), 50);
        // No time has passed: -1, and the reference point stays.
        writeFile(m_proc.filePath("self/stat"), selfStat(100 + 3 * uint64_t(m_hz), 100));
        QCOMPARE(processCpuUsage(), -1);
        g_now += 10000000ULL;
        // The reference is still the sample of 2 processor-seconds, so one more second of work in
        // one second on 4 processors gives 1 / 4 = 25 %. Had the refused call above moved the
        // reference, this would be 0.
        QCOMPARE(processCpuUsage(), 25);
        Q_UNUSED(tick);
        // Unreadable times: -1.
        QFile::remove(m_proc.filePath("self/stat"));
        g_now += 10000000ULL;
        // The clock did move this time, so the -1 comes from the missing file alone.
        QCOMPARE(processCpuUsage(), -1);
    }

    // Needs the "stat" file as initTestCase() wrote it and no earlier call of systemCpuUsage(),
    // because the first result is measured against zero counters.
    void systemCpuUsageAveragesSinceThePreviousCall()
    {
        // First call: since boot. user 100, system 100, idle 800 of 1000 ticks: 20 %.
        QCOMPARE(systemCpuUsage(), 20);
        // Then: 300 more user, 100 iowait, 600 idle: busy 300 of 1000.
        writeFile(m_proc.filePath("stat"), "cpu  400 0 100 1400 100 0 0 0 0 0\ncpu0 1\ncpu1 1\ncpu2 1\ncpu3 1\n");
        // The counters now add up to 2000, which is 1000 more than before. Time waiting for the
        // disk counts as idle; taken as busy, it would make this 40.
        QCOMPARE(systemCpuUsage(), 30);
        // Nothing moved: 0.
        QCOMPARE(systemCpuUsage(), 0);
    }

    void namesTheProcessor() { QCOMPARE(cpuName(), QStringLiteral("Test CPU @ 2.00GHz")); }

    // Works in the home folder of the run, whose "Documents" may hold nothing but TQ: rmdir
    // removes only an empty folder, and the link made afterwards needs the name to be free.
    void documentsPathFallsBackWhenTQCannotBeMade()
    {
        const QString home = QDir::homePath();
        QCOMPARE(documentsPath(), home + "/Documents/TQ");
        QVERIFY(QFileInfo(home + "/Documents/TQ").isDir());
        QVERIFY(QDir(home + "/Documents/TQ").removeRecursively());
        QVERIFY(QDir(home).rmdir("Documents"));
        // "Documents" on a file system where nobody, root included, can make folders.
        QVERIFY(QFile::link("/proc/self/fdinfo", home + "/Documents"));
        // The link leads to an existing folder, but TQ cannot be made in it, so the parent is
        // returned instead of a path that does not exist.
        QCOMPARE(documentsPath(), home + "/Documents");
        // Removes the link itself, not what it points to.
        QVERIFY(QFile::remove(home + "/Documents"));
    }

    void fileExistsOnlyForRegularFiles()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("f.txt"), "x");
        QVERIFY(fileExists(dir.filePath("f.txt")));
        QVERIFY(!fileExists(dir.path()));
        QVERIFY(!fileExists(dir.filePath("missing")));
    }

    void readsWholeTextFiles()
    {
        setUtf8LocaleCodec();
        QTemporaryDir dir;
        // The bytes on disk are UTF-8, so the Chinese table name survives only if the reader
        // decodes them as UTF-8 too. Both line ends must come back as well, the last one included.
        writeFile(dir.filePath("s.sql"), QStringLiteral("create table 法庭(a);\nx\n").toUtf8());
        QCOMPARE(readTextFile(dir.filePath("s.sql")), QStringLiteral("create table 法庭(a);\nx\n"));
        QCOMPARE(readTextFile(dir.filePath("missing")), QString());
    }

    // 8 threads draw 5000 numbers each. A set of 40000 distinct values whose smallest is 1 and
    // largest 40000 has neither a duplicate nor a gap.
    void sessionNumbersAreUniqueAcrossThreads()
    {
        kvfake::SeedPlaySession(0);
        const int perThread = 5000;
        QVector<QVector<int>> got(8);
        // std::thread: its join is visible to the thread sanitizer, QThread::wait is not.
        std::vector<std::thread> threads;
        // Each thread appends only to its own inner vector, and the outer one is not resized while
        // they run, so no lock is needed that could hide a race in the counter.
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&got, t] {
                for (int i = 0; i < perThread; ++i)
                    got[t].push_back(currentPlaySession());
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        std::set<int> all;
        for (const auto &list : got)
            all.insert(list.begin(), list.end());
        QCOMPARE(int(all.size()), 8 * perThread);
        QCOMPARE(*all.begin(), 1);
        QCOMPARE(*all.rbegin(), 8 * perThread);
        // After the largest int it starts again at 1.
        kvfake::SeedPlaySession(INT_MAX - 1);
        // The counter steps before it answers: seeded with INT_MAX - 1 it gives INT_MAX, then 1,
        // and so never 0 or a negative number.
        QCOMPARE(currentPlaySession(), INT_MAX);
        QCOMPARE(currentPlaySession(), 1);
    }
};

QTEST_MAIN(TestKVUtils)
#include "tst_kvutils.moc"
