// The recording download window through the fake SDK: one task at a time with the others
// starting in row order, pause, resume, deletion, closing and deleting the window; a start the SDK
// refuses, a failed start and a download ended early; the ".part" folder moved beside the file
// only at the server's end; progress from sizes and byte notices past 2 and 4 GiB; the folder
// opened; the row delegate's buttons under the mouse on a real list view.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/UI/playback/KVDownloadItemDelegate.h"
#include "Jurisline/UI/playback/KVDownloader.h"
#include "tests/Jurisline/support/kvlogin_fixture.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

using kvlogin::deliver;

std::string sessionJson(const char *fields, int session)
{
    return QString("{\"m_nServiceSessionID\":%1,%2}").arg(session).arg(QLatin1String(fields)).toStdString();
}

std::string bytesJson(int session, qint64 bytes)
{
    return QString("{\"m_nSessionID\":%1,\"m_receivedByte\":%2}").arg(session).arg(bytes).toStdString();
}

std::string sizeJson(const char *domain, int record, qint64 size)
{
    return QString("{\"nResultCode\":0,\"lstRecordSize\":[{\"strDomainCode\":\"%1\",\"unRecordID\":%2,\"unDataSize\":%3}]}")
        .arg(QLatin1String(domain))
        .arg(record)
        .arg(size)
        .toStdString();
}

QList<int> states(const KVDownloader &w)
{
    QList<int> out;
    for (const CDownloadInfo &t : w.tasks())
        out << t.nDownloadState;
    return out;
}

QStringList callsOf(const char *name)
{
    QStringList out;
    for (const auto &c : kvfake::CallsNamed(name))
        out << QString::fromStdString(c.args);
    return out;
}

// Receives the URLs the desktop would open.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class TstKVDownloader : public QObject {
    Q_OBJECT

    // A fresh folder per test.
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    std::unique_ptr<KVDownloader> m_w;

    CDownloadInfo info(const QString &name, int record, const QString &domain = "D7")
    {
        CDownloadInfo t;
        t.strFilePath = m_tmp->filePath(name);
        t.strDomainCode = domain;
        t.nRecordID = record;
        t.nSpeed = 512;
        return t;
    }

    int session(int row) const { return m_w->tasks().value(row).nSessionID; }

    QStringList notices() const
    {
        QStringList out;
        for (const auto &r : m_driver->records())
            out << r.text;
        return out;
    }

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.001);
        installSdkCallback();
    }

    void init()
    {
        kvfake::Reset();
        kvfake::SeedPlaySession(100);
        m_tmp = std::make_unique<QTemporaryDir>();
        m_driver = std::make_unique<KVMessageBoxDriver>();
        m_w = std::make_unique<KVDownloader>();
    }

    void cleanup()
    {
        QCOMPARE(m_driver->unanswered(), 0);
        m_w.reset();
        m_driver.reset();
    }

    // Three tasks: the first starts, the others wait; the server's end finishes it (its folder's
    // files beside the file) and starts the second; pausing the second starts the third; resuming
    // the second is refused while the third runs; deleting the third stops it and its stop answer
    // starts the fourth.
    void oneAtATime()
    {
        m_w->addDownload(info("a.mp4", 1));
        m_w->addDownload(info("b.mp4", 2));
        m_w->addDownload(info("c.mp4", 3));
        QCOMPARE(states(*m_w), (QList<int>{DownloadStarting, DownloadWaiting, DownloadWaiting}));
        QCOMPARE(callsOf("GetRecordInfo").size(), 3);
        QStringList start = callsOf("StartPlayMedia").value(0).split(',');
        QCOMPARE(start.value(0).toInt(), session(0));
        QCOMPARE(start.value(1), QString("6"));
        QCOMPARE(start.value(8).toDouble(), 512.0);
        QCOMPARE(start.value(25), QString("1"));
        QCOMPARE(start.value(26), m_tmp->filePath("a.mp4.part/a.mp4"));
        QVERIFY(QDir(m_tmp->filePath("a.mp4.part")).exists());

        deliver(45005, -1, sessionJson("\"m_nCode\":0", session(0)));
        QCOMPARE(states(*m_w).value(0), int(Downloading));
        // The writer's file and a segment, then the server's end.
        for (const char *name : {"a.mp4.part/a.mp4", "a.mp4.part/a_1.mp4"}) {
            QFile f(m_tmp->filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        deliver(45011, -1, sessionJson("\"m_nCode\":0", session(0)));
        QCOMPARE(states(*m_w), (QList<int>{DownloadFinished, DownloadStarting, DownloadWaiting}));
        QCOMPARE(m_w->tasks()[0].nProgress, 100);
        QVERIFY(QFile::exists(m_tmp->filePath("a.mp4")));
        QVERIFY(QFile::exists(m_tmp->filePath("a_1.mp4")));
        QVERIFY(!QDir(m_tmp->filePath("a.mp4.part")).exists());
        QCOMPARE(notices(), QStringList{"download finished."});
        QCOMPARE(callsOf("StartPlayMedia").size(), 2);

        deliver(45005, -1, sessionJson("\"m_nCode\":0", session(1)));
        m_w->PauseAndResume(m_w->model()->index(1));
        QCOMPARE(callsOf("SetPlayProperty").last(), QString("6,%1,1,0").arg(session(1)));
        QCOMPARE(states(*m_w), (QList<int>{DownloadFinished, DownloadPaused, DownloadStarting}));
        m_w->PauseAndResume(m_w->model()->index(1));
        QCOMPARE(states(*m_w).value(1), int(DownloadPaused));
        QCOMPARE(notices().last(), QString("Maximum support for 1 task at a time."));

        m_w->addDownload(info("d.mp4", 4));
        const int third = session(2);
        m_w->DeleteDownload(m_w->model()->index(2));
        QCOMPARE(callsOf("StopPlayBySessionID").last(), QString::number(third));
        QCOMPARE(states(*m_w), (QList<int>{DownloadFinished, DownloadPaused, DownloadWaiting}));
        deliver(45011, -1, sessionJson("\"m_nCode\":0", third));
        QCOMPARE(states(*m_w), (QList<int>{DownloadFinished, DownloadPaused, DownloadStarting}));
        QCOMPARE(notices().size(), 2);
    }

    // A start the SDK refuses, a failed start answer and a download cut short fail their task
    // with a notice, keep what arrived in the ".part" folder and free the slot.
    void failures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused start") << "refused" << "download failed.";
        QTest::newRow("failed answer") << "answer" << "download failed.";
        QTest::newRow("connection dropped") << "dropped" << "download incomplete.";
    }

    void failures()
    {
        QFETCH(QString, how);
        QFETCH(QString, text);
        if (how == "refused")
            kvfake::SetCallResult("StartPlayMedia", -1);
        m_w->addDownload(info("a.mp4", 1));
        kvfake::SetCallResult("StartPlayMedia", 0);
        m_w->addDownload(info("b.mp4", 2));
        if (how == "answer")
            deliver(45005, -1, sessionJson("\"m_nCode\":7,\"m_strResult\":\"no record\"", session(0)));
        if (how == "dropped") {
            deliver(45005, -1, sessionJson("\"m_nCode\":0", session(0)));
            deliver(45052, -1, bytesJson(session(0), 300));
            deliver(45011, -1, sessionJson("\"m_nCode\":-1", session(0)));
        }
        QCOMPARE(states(*m_w), (QList<int>{DownloadFailed, DownloadStarting}));
        QVERIFY(m_w->tasks()[0].nProgress < 100);
        QCOMPARE(notices().value(0), text);
        QVERIFY(!QFile::exists(m_tmp->filePath("a.mp4")));
        QVERIFY(QDir(m_tmp->filePath("a.mp4.part")).exists());
        QCOMPARE(callsOf("StartPlayMedia").size(), 2);
    }

    // Closing stops every task but the waiting ones and empties the list; deleting the window
    // stops its running session.
    void closeAndDelete()
    {
        m_w->show();
        m_w->addDownload(info("a.mp4", 1));
        deliver(45005, -1, sessionJson("\"m_nCode\":0", session(0)));
        m_w->PauseAndResume(m_w->model()->index(0));
        m_w->addDownload(info("b.mp4", 2));
        m_w->addDownload(info("c.mp4", 3));
        deliver(45005, -1, sessionJson("\"m_nCode\":0", session(1)));
        QCOMPARE(states(*m_w), (QList<int>{DownloadPaused, Downloading, DownloadWaiting}));
        const QStringList stops{QString::number(session(0)), QString::number(session(1))};
        m_w->OnClickedClose();
        QCOMPARE(callsOf("StopPlayBySessionID"), stops);
        QCOMPARE(m_w->model()->rowCount(), 0);
        QVERIFY(!m_w->isVisible());
        // The stop answers find nothing and say nothing.
        deliver(45011, -1, sessionJson("\"m_nCode\":0", stops[0].toInt()));
        QVERIFY(notices().isEmpty());

        m_w->addDownload(info("d.mp4", 4));
        const int running = session(0);
        m_w.reset();
        QCOMPARE(callsOf("StopPlayBySessionID").last(), QString::number(running));
        m_w = std::make_unique<KVDownloader>();
    }

    // Progress: sizes and byte notices as the SDK sends them.
    void progress_data()
    {
        QTest::addColumn<QString>("steps"); // "s<size>" size answer, "d<domain>" answer of another
                                            // domain, "q" answer to another request, "b<n>" bytes, "e" end
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<qint64>("received");
        QTest::newRow("300, 300 and 400 of 1000") << "s1000 b300 b300 b400 e" << QList<int>{0, 30, 60, 99, 100}
                                                  << qint64(1000);
        QTest::newRow("bytes before the size") << "b300 s1000" << QList<int>{0, 30} << qint64(300);
        QTest::newRow("size of another domain") << "d1000 b300" << QList<int>{0, 0} << qint64(300);
        QTest::newRow("size of another request") << "q b300" << QList<int>{0, 0} << qint64(300);
        QTest::newRow("3 GiB") << "s3221225472 b1610612736" << QList<int>{0, 50} << qint64(1610612736);
        QTest::newRow("past 4 GiB") << "s4294967295 b4294967295 b4294967295 b2147483648" << QList<int>{0, 99, 99, 99}
                                    << qint64(10737418238);
    }

    void progress()
    {
        QFETCH(QString, steps);
        QFETCH(QList<int>, shown);
        QFETCH(qint64, received);
        m_w->addDownload(info("a.mp4", 5));
        const CDownloadInfo task = m_w->tasks()[0];
        deliver(45005, -1, sessionJson("\"m_nCode\":0", task.nSessionID));
        QList<int> seen;
        for (const QString &step : steps.split(' ')) {
            const qint64 n = step.mid(1).toLongLong();
            if (step[0] == 's')
                deliver(4634, task.nSeqNo, sizeJson("D7", 5, n));
            else if (step[0] == 'd')
                deliver(4634, task.nSeqNo, sizeJson("D8", 5, n));
            else if (step[0] == 'q')
                deliver(4634, task.nSeqNo + 50, sizeJson("D7", 5, 1000));
            else if (step[0] == 'b')
                deliver(45052, -1, bytesJson(task.nSessionID, n));
            else {
                QVERIFY(QDir().mkpath(m_tmp->filePath("a.mp4.part")));
                deliver(45011, -1, sessionJson("\"m_nCode\":0", task.nSessionID));
            }
            seen << m_w->tasks()[0].nProgress;
        }
        QCOMPARE(seen, shown);
        QCOMPARE(m_w->tasks()[0].nReceivedSize, received);
    }

    // The folder button opens the folder's own file URL ('#' encoded), and nothing once the
    // folder is gone.
    void openFolder()
    {
        UrlSink sink;
        QDesktopServices::setUrlHandler("file", &sink, "open");
        const QString folder = m_tmp->filePath("a#b");
        QVERIFY(QDir().mkpath(folder));
        CDownloadInfo t = info("a#b/x.mp4", 1);
        m_w->addDownload(t);
        m_w->OpenDownloadFolder(m_w->model()->index(0));
        QCOMPARE(sink.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
        QVERIFY(sink.urls[0].toEncoded().contains("a%23b"));
        QCOMPARE(sink.urls[0].toLocalFile(), folder);
        QVERIFY(QDir(folder).removeRecursively());
        m_w->OpenDownloadFolder(m_w->model()->index(0));
        QCOMPARE(sink.urls.size(), 1);
        QDesktopServices::unsetUrlHandler("file");
    }

    // The row's buttons under the mouse on the real list: the hand over pause and delete, never
    // over the folder; clicks emit the row's signals; a screenshot with tasks in every state.
    void rowButtons()
    {
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        const char *names[] = {"waiting-but-first.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4",
                               "a-very-long-file-name-of-a-recording-that-will-not-fit-the-title.mp4"};
        for (int i = 0; i < 6; ++i)
            m_w->addDownload(info(names[i], i + 1));
        // Every state: row 0 downloading at 37 %, 1 paused, 2 failed, 3 finished, 4 and 5 waiting.
        KVDownloadModel *model = m_w->model();
        const int states[] = {Downloading, DownloadPaused, DownloadFailed, DownloadFinished, DownloadWaiting,
                              DownloadWaiting};
        const int progress[] = {37, 12, 5, 100, 0, 0};
        for (int i = 0; i < 6; ++i) {
            CDownloadInfo t = model->task(i);
            t.nDownloadState = states[i];
            t.nProgress = progress[i];
            model->setData(model->index(i), QVariant::fromValue(t), Qt::UserRole);
        }
        QListView *view = m_w->listView();
        QTest::qWait(100);
        QVERIFY(kvSaveScreenshot(m_w.get(), "kvdownloader_states"));

        const QRect r = view->visualRect(model->index(4));
        QCOMPARE(r.height(), 60);
        QCOMPARE(KVDownloadDelegate::pauseRect(r).left(), r.right() - 78);
        QCOMPARE(KVDownloadDelegate::folderRect(r).left(), r.right() - 52);
        QCOMPARE(KVDownloadDelegate::deleteRect(r).left(), r.right() - 26);
        QSignalSpy pause(m_w->delegate(), &KVDownloadDelegate::PauseAndResume);
        QSignalSpy folder(m_w->delegate(), &KVDownloadDelegate::OpenDownloadFolder);
        QSignalSpy remove(m_w->delegate(), &KVDownloadDelegate::DeleteDownload);
        QWidget *port = view->viewport();
        auto hand = [] { return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::PointingHandCursor; };

        // A waiting task: no pause button, but the hand over its place.
        QTest::mouseMove(port, KVDownloadDelegate::pauseRect(r).center());
        QTRY_VERIFY(hand());
        QTest::mouseMove(port, KVDownloadDelegate::folderRect(r).center());
        QTRY_VERIFY(!hand());
        QTRY_COMPARE(QToolTip::text(), QString("open download folder"));
        UrlSink sink;
        QDesktopServices::setUrlHandler("file", &sink, "open");
        QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, KVDownloadDelegate::folderRect(r).center());
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(sink.urls.size(), 1);
        QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, KVDownloadDelegate::pauseRect(r).center());
        QCOMPARE(model->task(4).nDownloadState, int(DownloadWaiting));
        QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, KVDownloadDelegate::deleteRect(r).center());
        QCOMPARE(model->rowCount(), 5);
        QCOMPARE(folder.size(), 1);
        QCOMPARE(remove.size(), 1);
        QCOMPARE(pause.size(), 1);
        QCOMPARE(remove[0][0].value<QModelIndex>().row(), 4);
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        QToolTip::hideText();
    }
};

int main(int argc, char **argv)
{
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    TstKVDownloader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvdownloader.moc"
