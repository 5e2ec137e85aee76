// A race planted between a Qt Test program's main thread and a std::thread, for the
// thread-sanitizer build: the sanitizer must report it, so the program fails there (its CTest
// entry expects that: WILL_FAIL). It passes its own check everywhere, so a pass under the
// sanitizer means the suppressions hide races of a test's main thread.
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

int g_nPlanted = 0;  // written by the helper, read by the main thread, with nothing between

} // namespace

class TstTsanPlantedRace : public QObject {
    Q_OBJECT

private slots:
    void theMainThreadReadsWhatAnotherThreadWrote()
    {
        // A relaxed flag orders nothing for the sanitizer: the two accesses stay unordered.
        std::atomic<bool> written{false};
        std::thread helper([&written] {
            g_nPlanted = 1;
            written.store(true, std::memory_order_relaxed);
        });
        while (!written.load(std::memory_order_relaxed))
            std::this_thread::yield();
        const int seen = g_nPlanted;
        helper.join();
        QCOMPARE(seen, 1);
    }
};

QTEST_GUILESS_MAIN(TstTsanPlantedRace)
#include "tst_tsanplantedrace.moc"
