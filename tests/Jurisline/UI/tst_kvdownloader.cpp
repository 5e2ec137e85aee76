// The download list's stand-in: a listed task whose session ends (45011 through the dispatch
// centre, from the fake SDK's thread as the SDK sends it) is finished when the download reached
// its end and failed for any other code (a full disk, a stop before the end); other sessions and
// other messages leave the tasks as they were.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/UI/KVDownloader.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QSignalSpy>
#include <QtTest>

class TstKVDownloader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installSdkCallback(); }

    void aSessionsEndMarksItsTask_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QList<int>>("states");  // of the tasks of sessions 11, 12 and 0
        const QList<int> untouched{DownloadWaiting, DownloadWaiting, DownloadWaiting};
        QTest::newRow("reached its end") << 45011 << R"({"m_nServiceSessionID":11,"m_nCode":0})"
                                         << QList<int>{DownloadFinished, DownloadWaiting, DownloadWaiting};
        QTest::newRow("full disk")
            << 45011 << R"({"m_nServiceSessionID":12,"m_nBxnSessionID":12,"m_nCode":-1,"m_strResult":"No enough space."})"
            << QList<int>{DownloadWaiting, DownloadFailed, DownloadWaiting};
        QTest::newRow("stopped before its end") << 45011 << R"({"m_nServiceSessionID":11,"m_nCode":1})"
                                                << QList<int>{DownloadFailed, DownloadWaiting, DownloadWaiting};
        QTest::newRow("another session") << 45011 << R"({"m_nServiceSessionID":13,"m_nCode":-1})" << untouched;
        QTest::newRow("no session named") << 45011 << R"({"m_nCode":-1})" << untouched;
        QTest::newRow("another message") << 45005 << R"({"m_nServiceSessionID":12,"m_nCode":-1})" << untouched;
    }

    void aSessionsEndMarksItsTask()
    {
        QFETCH(int, type);
        QFETCH(QString, json);
        QFETCH(QList<int>, states);
        KVDownloader downloader;
        int record = 1;
        for (int session : {11, 12, 0}) {
            CDownloadInfo task;
            task.nRecordID = record++;
            task.strDomainCode = QStringLiteral("court");
            task.nSessionID = session;
            downloader.addDownload(task);
        }
        QSignalSpy delivered(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
        kvfake::Emit(type, -1, json.toStdString());
        kvfake::WaitIdle();
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 5000);
        QList<int> got;
        for (const CDownloadInfo &task : downloader.tasks())
            got << task.nDownloadState;
        QCOMPARE(got, states);
    }
};

QTEST_MAIN(TstKVDownloader)
#include "tst_kvdownloader.moc"
