// The window picker over the real SDK's window list, on a private Xvfb with openbox: the program
// lays out a client work root (scripts/client_work_root.sh) and runs its copy from there, so the
// SDK boots its node in that root and writes its snapshots under it. Two xclocks, of 800x600 and
// 1000x200 (xclock is the X test program that names its process on its window, which the SDK
// needs to list a window), are listed by process name and title, the desktop last, the picker
// itself never; the rows take their heights from the snapshots; a double click and "ShareWindow" emit a
// row's window id (the desktop's 0); the snapshot folder is empty once the picker has hidden, and
// a picker shown again without a listing stays empty. A screenshot of the filled picker.
#define QTEST_QPA_MOUSE_HANDLING
#include "Jurisline/UI/meeting/EnumProcessWindows.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

constexpr int kWaitMs = 10000;
const char kRootVar[] = "JURISLINE_PICKER_WORK_ROOT";

const QString kTall = QStringLiteral("Exhibit 800x600");
const QString kWide = QStringLiteral("Exhibit 1000x200");

// The window titles the SDK lists now, without snapshots.
QStringList listedTitles()
{
    QStringList out;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(CKvPlayerSdk::instance()->EnumTopWindows(false)));
    for (const QJsonValue &entry : doc.object().value("windowsList").toArray())
        out << entry.toObject().value("strWindowText").toString();
    return out;
}

int rowOf(const EnumProcessWindows &picker, const QString &title)
{
    for (int row = 0; row < picker.windows().size(); ++row) {
        if (picker.windows().at(row).strWindowText == title)
            return row;
    }
    return -1;
}

} // namespace

class TstEnumProcessWindowsSdk : public QObject {
    Q_OBJECT
    QProcess m_wm;
    QProcess m_tall;
    QProcess m_wide;

    static void stop(QProcess &process)
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }

    // Selects the row as a user would: scrolled into view, clicked.
    static QPoint showRow(QListWidget *list, int row)
    {
        list->scrollToItem(list->item(row));
        const QPoint centre = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        return centre;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(CKvPlayerSdk::instance(), "the SDK's node did not boot in the work root");
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(m_wm.waitForStarted(kWaitMs), "openbox did not start");
        {
            QWidget probe;
            probe.showMaximized();
            QTRY_COMPARE_WITH_TIMEOUT(probe.frameGeometry().size(), probe.screen()->availableGeometry().size(),
                                      kWaitMs);
        }
        m_tall.start(QStringLiteral("xclock"), {"-title", kTall, "-geometry", "800x600+40+40"});
        m_wide.start(QStringLiteral("xclock"), {"-title", kWide, "-geometry", "1000x200+100+760"});
        QVERIFY(m_tall.waitForStarted(kWaitMs) && m_wide.waitForStarted(kWaitMs));
        QTRY_VERIFY2_WITH_TIMEOUT(listedTitles().contains(kTall) && listedTitles().contains(kWide),
                                  qPrintable(QString::fromStdString(CKvPlayerSdk::instance()->EnumTopWindows(false))),
                                  kWaitMs);
    }

    void cleanupTestCase()
    {
        stop(m_wide);
        stop(m_tall);
        stop(m_wm);
    }

    void listsTheWindowsAndSharesTheChosenOne()
    {
        EnumProcessWindows picker;
        QSignalSpy share(&picker, &EnumProcessWindows::shareScreenClicked);
        auto *list = picker.findChild<QListWidget *>("listWidgetWins");
        picker.setGeometry(100, 100, 235, 509);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        picker.refreshItems();

        const QList<KVWindowInfo> &windows = picker.windows();
        QCOMPARE(list->count(), windows.size());
        const int tall = rowOf(picker, kTall);
        const int wide = rowOf(picker, kWide);
        QVERIFY(tall >= 0 && wide >= 0);
        QCOMPARE(windows.at(tall).strProcessName, QStringLiteral("xclock"));
        QCOMPARE(windows.at(wide).strProcessName, QStringLiteral("xclock"));
        QCOMPARE(windows.at(tall).nProcessId, int(m_tall.processId()));
        QCOMPARE(windows.at(wide).nProcessId, int(m_wide.processId()));
        QCOMPARE(list->item(tall)->toolTip(), QStringLiteral("xclock:") + kTall);
        QCOMPARE(windows.last().nHwnd, 0u);
        QCOMPARE(windows.last().strProcessName, QStringLiteral("screen"));
        for (const KVWindowInfo &window : windows) {
            QVERIFY(window.nHwnd != quint32(picker.winId()));
            QVERIFY(window.nProcessId != int(::getpid()));
        }
        // 174 wide pictures: 800x600 and 1920x1080 capped at 94, 1000x200 34 high.
        QCOMPARE(list->item(tall)->sizeHint(), QSize(200, 150));
        QCOMPARE(list->item(wide)->sizeHint(), QSize(200, 90));
        QCOMPARE(list->item(list->count() - 1)->sizeHint(), QSize(200, 150));
        QCOMPARE(list->currentRow(), 0);
        // Every snapshot read is gone from the disk.
        const QString folder = EnumProcessWindows::snapshotFolder();
        QVERIFY(windows.at(tall).strFilename.startsWith(folder + QLatin1Char('/')));
        QCOMPARE(QFileInfo(folder).canonicalFilePath(),
                 QFileInfo(QString::fromLocal8Bit(std::getenv(kRootVar)) + "/TmpWindowSnapshot").canonicalFilePath());
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        QVERIFY(kvSaveScreenshot(&picker, QStringLiteral("enumprocesswindows")));

        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, showRow(list, tall));
        QCOMPARE(share.count(), 1);
        QCOMPARE(share.last().at(0).toInt(), int(windows.at(tall).nHwnd));
        auto *shareButton = picker.findChild<QPushButton *>("pushButtonShareWin");
        showRow(list, wide);
        QTest::mouseClick(shareButton, Qt::LeftButton);
        QCOMPARE(share.last().at(0).toInt(), int(windows.at(wide).nHwnd));
        showRow(list, list->count() - 1);
        QTest::mouseClick(shareButton, Qt::LeftButton);
        QCOMPARE(share.count(), 3);
        QCOMPARE(share.last().at(0).toInt(), 0);

        picker.hide();
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QCOMPARE(list->count(), 0);
        picker.hide();
    }
};

int main(int argc, char **argv)
{
    if (!std::getenv(kRootVar))
        return kvRunFromAWorkRoot(argv, kRootVar);
    const char *root = std::getenv(kRootVar);
    int rc = 0;
    {
        QApplication app(argc, argv);
        TstEnumProcessWindowsSdk test;
        rc = QTest::qExec(&test, argc, argv);
    }
    kvLeaveWorkRoot(root, rc, "tst_enumprocesswindows_sdk");
    return rc;
}

#include "tst_enumprocesswindows_sdk.moc"
