// The first use of the two centres, in a fresh process each: asking for the meeting centre
// first returns with both centres made, the dispatch centre first, on the GUI thread; and an
// SDK that calls back as soon as its callback is registered finds the dispatch centre already
// on the GUI thread.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <thread>

class TestKVStartup : public QObject {
    Q_OBJECT
private slots:
#ifdef KV_STARTUP_MEETING_FIRST
    void meetingCentreAskedFirstMakesBothOnTheGuiThread()
    {
        // From a worker thread, so the affinity is not the caller's by accident.
        KVMeetingCenter *meeting = nullptr;
        std::thread worker([&] { meeting = KVMeetingCenter::instance(); });
        worker.join();
        QVERIFY(meeting);
        QCOMPARE(KVMeetingCenter::instance(), meeting);
        QCOMPARE(meeting->thread(), qApp->thread());
        QCOMPARE(KVDispatchCenter::instance()->thread(), qApp->thread());
        // The meeting centre subscribed to the dispatch centre while it was made.
        QVERIFY(QObject::disconnect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, meeting, nullptr));
    }
#else
    void earlyCallbackFindsTheCentreOnTheGuiThread()
    {
        kvfake::SetEarlyCallback(45035, "{\"m_nConnectStatus\":1}");
        installSdkCallback();
        QCOMPARE(KVDispatchCenter::instance()->thread(), qApp->thread());
        QCOMPARE(KVMeetingCenter::instance()->thread(), qApp->thread());
        QSignalSpy spy(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
        kvfake::WaitIdle();
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        QCOMPARE(spy.at(0).at(0).toInt(), 45035);
        QCOMPARE(kvfake::CallsNamed("SetCBFunc").size(), size_t(1));
    }
#endif
};

QTEST_MAIN(TestKVStartup)
#include "tst_kvstartup.moc"
